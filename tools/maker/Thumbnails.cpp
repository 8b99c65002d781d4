/*
 * Turns a picture, from a plain file or a saver's entry, into a small image and the date it was
 * taken. Request copies its arguments into a pool job, MakeThumbnail reads and decodes there, and
 * the result is queued back to the loader's thread before Ready is emitted. A RunError while
 * reading becomes empty bytes, which give a null image. TakenTime finds the date alone, from at
 * most the first 256 KB.
 */
#include "Thumbnails.h"

#include <algorithm>
#include <vector>

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include "package/PictureImport.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail::maker {

namespace {

bool IsJpeg(const std::string& bytes)
{
    // The casts matter where char is signed: 0xFF would read as -1 and never match.
    return bytes.size() > 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
}

}  // namespace

QDateTime ExifTaken(const std::string& jpeg)
{
    const std::string date = ReadJpegExif(jpeg).date;
    return date.empty() ? QDateTime() : QDateTime::fromString(QString::fromStdString(date), "yyyy:MM:dd HH:mm:ss");
}

std::string ReadSourceBytes(const SourceFile& file)
{
    try {
        if (file.InSaver()) return ReadFileRange(file.path, file.offset, file.size);
        return ReadWholeFile(file.path);
    } catch (const RunError&) {
        return {};
    }
}

QDateTime TakenTime(const SourceFile& file)
{
    std::string head;
    try {
        head = file.InSaver() ? ReadFileRange(file.path, file.offset, std::min<int64_t>(file.size, 256 * 1024))
                              : ReadFileRange(file.path, 0, 256 * 1024);
    } catch (const RunError&) {
    }
    if (QDateTime t = ExifTaken(head); t.isValid()) return t;
    // An entry has no file time of its own; the time of the saver around it would say nothing
    // about the photo.
    if (!file.InSaver()) return QFileInfo(QString::fromStdString(file.path)).lastModified();
    return {};
}

Thumbnail MakeThumbnail(const SourceFile& file, QSize box)
{
    Thumbnail t;
    const std::string bytes = ReadSourceBytes(file);
    if (bytes.empty()) return t;
    if (IsJpeg(bytes)) t.taken = ExifTaken(bytes);
    // The size comes first and the picture is decoded scaled: a few bytes that claim gigapixels
    // cost no more than the box.
    const QImage image = ReadPictureThumbnail(bytes, box, &t.pictureSize);
    if (!t.taken.isValid() && !file.InSaver()) t.taken = QFileInfo(QString::fromStdString(file.path)).lastModified();
    if (image.isNull()) return t;
    t.image = image.convertToFormat(QImage::Format_RGB32);
    return t;
}

ThumbnailLoader::ThumbnailLoader(QSize box, QObject* parent) : QObject(parent), box_(box)
{
    // Leave a core to the window and the preview.
    pool_.setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount() - 1)));
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Dropping the queue first keeps the wait down to the jobs already running.
    pool_.clear();
    pool_.waitForDone();
}

void ThumbnailLoader::Request(uint64_t id, const SourceFile& file)
{
    QPointer<ThumbnailLoader> self(this);
    const QSize box = box_;
    pool_.start([self, id, file, box] {
        Thumbnail t = MakeThumbnail(file, box);
        if (!self) return;
        QMetaObject::invokeMethod(
            self,
            [self, id, t] {
                if (self) emit self->Ready(id, t.image, t.pictureSize, t.taken);
            },
            Qt::QueuedConnection);
    });
}

// Running jobs still finish and emit Ready, so receivers must expect ids they have dropped.
void ThumbnailLoader::Clear() { pool_.clear(); }

}  // namespace starsail::maker
