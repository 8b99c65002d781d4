// The picture list of the maker window: the project's pictures in show order, each shown by its
// thumbnail. Thumbnails are asked for only when a row is first drawn and arrive from the loader's
// threads, so adding a thousand photos fills the list at once.
#pragma once
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractListModel>
#include <QDateTime>
#include <QImage>
#include <QPixmap>

#include "Project.h"
#include "Thumbnails.h"

namespace starsail::maker {

class PictureModel : public QAbstractListModel {
    Q_OBJECT
public:
    PictureModel(MakerProject& project, ThumbnailLoader& loader, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

    // Appends files; returns how many were added.
    int AddFiles(const std::vector<std::string>& paths);
    void Remove(std::vector<int> rows);
    // Moves the given rows (in their order) so that they stand before row `before` of the old list.
    void Move(std::vector<int> rows, int before);
    void SortByName();
    // Sorts by when each photo was taken (the Exif date, else the file's time); reading the dates
    // runs on a worker thread and the sort is applied when they are all known.
    void SortByDateTaken(std::function<void()> done = {});
    // The whole list was replaced in the project (opened, loaded).
    void Reset();
    // An earlier state of the list came back (undo): pictures keep their thumbnails by id.
    void Restored();
    void Changed(int row);  // a picture's text, place or frame changed

    bool HasThumbnail(uint64_t id) const { return thumbnails_.count(id) > 0; }
    int ThumbnailCount() const { return int(thumbnails_.size()); }
    // Asks for the thumbnail of every picture now (without waiting for rows to be drawn).
    void RequestAll();

signals:
    void ThumbnailArrived(int row);
    void ListChanged();  // added, removed, moved or sorted
    void ListRestored();

private:
    void Arrived(quint64 id, const QImage& image, QSize size, const QDateTime& taken);
    void Ask(const MakerPicture& p) const;
    int RowOf(uint64_t id) const;

    MakerProject& project_;
    ThumbnailLoader& loader_;
    std::unordered_map<uint64_t, QPixmap> thumbnails_;
    std::unordered_map<uint64_t, QSize> sizes_;
    std::unordered_map<uint64_t, QDateTime> taken_;
    mutable std::unordered_set<uint64_t> asked_;
    QPixmap waiting_, broken_;
};

}  // namespace starsail::maker
