// Thumbnails of the show's pictures, made on worker threads: each picture's size is read first and
// it is decoded scaled (JPEGs at a reduced DCT scale, PNGs a row at a time), so that even huge
// pictures cost little; the photo's orientation and the date it was taken come from its Exif data.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include "Project.h"

namespace starsail::maker {

// When the photo was taken by its Exif date (a JPEG's head is enough); invalid when it says nothing.
QDateTime ExifTaken(const std::string& jpeg);

struct Thumbnail {
    QImage image;       // at most the box, upright; null when the picture cannot be read
    QSize pictureSize;  // the picture's own size
    QDateTime taken;    // when the photo was taken, else the file's time; invalid when unknown
};
// Reads and decodes one picture for a box (the slow part; any thread).
Thumbnail MakeThumbnail(const SourceFile& file, QSize box);
// The bytes of a picture or music file (all of a file on disk, or the entry of a saver).
std::string ReadSourceBytes(const SourceFile& file);
// When a photo was taken, reading only its head; the file's time when it has none.
QDateTime TakenTime(const SourceFile& file);

// Runs thumbnail jobs on its own thread pool and reports each result on the thread it lives on.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailLoader(QSize box, QObject* parent = nullptr);
    ~ThumbnailLoader() override;
    void Request(uint64_t id, const SourceFile& file);
    // Forgets queued jobs (their results would no longer be wanted).
    void Clear();
    void WaitForDone() { pool_.waitForDone(); }
    QSize Box() const { return box_; }

signals:
    void Ready(quint64 id, const QImage& image, QSize pictureSize, const QDateTime& taken);

private:
    QSize box_;
    QThreadPool pool_;
};

}  // namespace starsail::maker
