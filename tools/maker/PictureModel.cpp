/*
 * Presents the project's picture vector as a Qt list model and edits it in place. What is known of
 * a picture (pixmap, size, date, whether it was asked for) sits in maps keyed by its id and not by
 * row, so sorting and moving need not touch them. Drawing a row leads from data to Ask and the
 * loader; the answer comes back through Arrived, which fills the maps and announces the row.
 */
#include "PictureModel.h"

#include <algorithm>

#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include "package/PictureImport.h"
#include "platform/Files.h"

namespace starsail::maker {

namespace {
QPixmap Placeholder(QSize box, const QString& text)
{
    QPixmap p(box);
    p.fill(QColor(232, 232, 232));
    QPainter painter(&p);
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(p.rect(), Qt::AlignCenter, text);
    return p;
}
}  // namespace

PictureModel::PictureModel(MakerProject& project, ThumbnailLoader& loader, QObject* parent)
    : QAbstractListModel(parent),
      project_(project),
      loader_(loader),
      waiting_(Placeholder(loader.Box(), "…")),
      broken_(Placeholder(loader.Box(), "无法读取"))
{
    connect(&loader_, &ThumbnailLoader::Ready, this, &PictureModel::Arrived);
}

int PictureModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(project_.pictures.size());
}

void PictureModel::Ask(const MakerPicture& p) const
{
    // insert reports true just the first time an id goes in, so repeated paints during a load send
    // one request. asked_ is mutable because data, a const method, gets here.
    if (asked_.insert(p.id).second) loader_.Request(p.id, p.file);
}

QVariant PictureModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const MakerPicture& p = project_.pictures[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        // An entry of a saver carries its own number there; a file is numbered by its place.
        const QString name = QString::fromStdString(p.file.DisplayName());
        return p.file.InSaver() ? name : QString::number(index.row() + 1) + ". " + name;
    }
    case Qt::DecorationRole: {
        auto it = thumbnails_.find(p.id);
        // An image that arrived null is stored as a null pixmap: it shows the unreadable
        // placeholder and, being found here, is not asked for again.
        if (it != thumbnails_.end()) return it->second.isNull() ? broken_ : it->second;
        Ask(p);
        return waiting_;
    }
    case Qt::ToolTipRole: {
        QString tip = QString::fromStdString(
            p.file.InSaver() ? p.file.DisplayName() + "\n来自 " + FileNameOf(p.file.path) : p.file.path);
        auto size = sizes_.find(p.id);
        if (size != sizes_.end() && size->second.isValid())
            tip += QString("\n%1 × %2").arg(size->second.width()).arg(size->second.height());
        auto taken = taken_.find(p.id);
        if (taken != taken_.end() && taken->second.isValid()) tip += "\n" + taken->second.toString("yyyy-MM-dd HH:mm");
        if (!p.text.empty()) tip += "\n文字：" + QString::fromStdString(p.text);
        return tip;
    }
    default: return {};
    }
}

Qt::ItemFlags PictureModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid()) f |= Qt::ItemIsDragEnabled;
    return f;
}

int PictureModel::AddFiles(const std::vector<std::string>& paths)
{
    // An empty list would announce a last row below the first. With 3 rows present and 2 paths,
    // rows 3 to 4 are announced, both ends included.
    if (paths.empty()) return 0;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(paths.size()) - 1);
    for (const std::string& path : paths) {
        MakerPicture p;
        p.file.path = path;
        p.id = project_.NextId();
        project_.pictures.push_back(std::move(p));
    }
    endInsertRows();
    emit ListChanged();
    return int(paths.size());
}

void PictureModel::Remove(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the highest row down, so an erase does not shift the rows still to come: for rows 1 and
    // 3, row 3 goes first and row 1 keeps its number.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= rowCount()) continue;
        beginRemoveRows({}, *it, *it);
        const uint64_t id = project_.pictures[size_t(*it)].id;
        thumbnails_.erase(id);
        asked_.erase(id);  // asked again should it come back (undo)
        project_.pictures.erase(project_.pictures.begin() + *it);
        endRemoveRows();
    }
    emit ListChanged();
}

// Splits the list into picked and remaining pictures, then puts the picked ones back as one block.
// With A B C D E, rows 0 and 1 and before 3, the remainder holds just C when the loop reaches
// index 3, so insertAt is 1 and the result is C A B D E.
void PictureModel::Move(std::vector<int> rows, int before)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= rowCount(); }), rows.end());
    if (rows.empty()) return;
    before = std::clamp(before, 0, rowCount());
    std::vector<MakerPicture> moved, rest;
    std::vector<bool> picked(project_.pictures.size(), false);
    for (int r : rows) picked[size_t(r)] = true;
    int insertAt = 0;
    for (size_t i = 0; i < project_.pictures.size(); ++i) {
        if (int(i) == before) insertAt = int(rest.size());
        (picked[i] ? moved : rest).push_back(std::move(project_.pictures[i]));
    }
    // The loop ends short of index rowCount(), so a move to the end is settled here.
    if (before == rowCount()) insertAt = int(rest.size());
    beginResetModel();
    rest.insert(rest.begin() + insertAt, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    project_.pictures = std::move(rest);
    endResetModel();
    emit ListChanged();
}

void PictureModel::SortByName()
{
    beginResetModel();
    std::stable_sort(project_.pictures.begin(), project_.pictures.end(),
                     [](const MakerPicture& a, const MakerPicture& b) {
                         return NaturalLess(a.file.DisplayName(), b.file.DisplayName());
                     });
    endResetModel();
    emit ListChanged();
}

void PictureModel::SortByDateTaken(std::function<void()> done)
{
    std::vector<std::pair<uint64_t, SourceFile>> unknown;
    // A date that was read but came out invalid has an entry in taken_ too, so that file is not
    // read again.
    for (const MakerPicture& p : project_.pictures)
        if (!taken_.count(p.id)) unknown.emplace_back(p.id, p.file);
    auto* watcher = new QFutureWatcher<std::vector<std::pair<uint64_t, QDateTime>>>(this);
    // With this as the context object the handler runs in the model's thread, and not at all once
    // the model is gone. The list may have changed meanwhile; the sort works on the pictures
    // present now.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done] {
        for (const auto& [id, t] : watcher->result()) taken_[id] = t;
        watcher->deleteLater();
        beginResetModel();
        std::stable_sort(project_.pictures.begin(), project_.pictures.end(),
                         [&](const MakerPicture& a, const MakerPicture& b) {
                             // operator[] may insert during the sort. An unordered_map keeps its
                             // references valid when it grows, so x survives the lookup of y.
                             const QDateTime& x = taken_[a.id];
                             const QDateTime& y = taken_[b.id];
                             if (x.isValid() != y.isValid()) return x.isValid();  // pictures without a date go last
                             return x < y;
                         });
        endResetModel();
        emit ListChanged();
        if (done) done();
    });
    watcher->setFuture(QtConcurrent::run([unknown] {
        std::vector<std::pair<uint64_t, QDateTime>> out;
        for (const auto& [id, file] : unknown) out.emplace_back(id, TakenTime(file));
        return out;
    }));
}

void PictureModel::Reset()
{
    beginResetModel();
    loader_.Clear();
    thumbnails_.clear();
    sizes_.clear();
    taken_.clear();
    asked_.clear();
    endResetModel();
    emit ListChanged();
}

// The caller has already put the earlier list into the project; the empty reset makes the views
// read it again.
void PictureModel::Restored()
{
    beginResetModel();
    endResetModel();
    emit ListRestored();
}

void PictureModel::Changed(int row)
{
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void PictureModel::RequestAll()
{
    for (const MakerPicture& p : project_.pictures) Ask(p);
}

int PictureModel::RowOf(uint64_t id) const
{
    for (size_t i = 0; i < project_.pictures.size(); ++i)
        if (project_.pictures[i].id == id) return int(i);
    return -1;
}

void PictureModel::Arrived(quint64 id, const QImage& image, QSize size, const QDateTime& taken)
{
    if (!asked_.count(id)) return;  // asked before a reset
    thumbnails_[id] = QPixmap::fromImage(image);
    sizes_[id] = size;
    if (taken.isValid() && !taken_.count(id)) taken_[id] = taken;
    // Looked up now because the list may have been reordered since the request. Restored leaves
    // asked_ alone, so an id can lack a row here; its thumbnail stays stored in case the picture
    // returns.
    const int row = RowOf(id);
    if (row < 0) return;
    Changed(row);
    emit ThumbnailArrived(row);
}

}  // namespace starsail::maker
