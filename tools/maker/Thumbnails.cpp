/*
 * Turns one picture, from a file or from a byte range inside a saver, into a small upright image
 * together with its full size and date. A loader runs that work on a private pool of threads; each
 * job carries its own copy of the input and hands its result back through a queued call, so the
 * signal fires on the loader's thread. Read failures come back as empty bytes and end as a null
 * image, not as an exception. JPEGs take a faster path that shrinks while decoding.
 */
#include "Thumbnails.h"

#include <algorithm>
#include <vector>

#include <turbojpeg.h>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTransform>

#include "package/PictureImport.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail::maker {

namespace {

bool IsJpeg(const std::string& bytes)
{
    return bytes.size() > 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
}

// Undoes Exif orientations 2 to 8. For 5 and 7 the mirroring is done first and the rotation
// follows at the end; swapping the two would exchange the results of 5 and 7.
QImage Oriented(QImage image, int orientation)
{
    QTransform t;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: t.rotate(180); break;
    case 4: return image.mirrored(false, true);
    case 5:
        t.rotate(-90);
        image = image.mirrored(true, false);
        break;
    case 6: t.rotate(90); break;
    case 7:
        t.rotate(90);
        image = image.mirrored(true, false);
        break;
    case 8: t.rotate(-90); break;
    default: return image;
    }
    return image.transformed(t);
}

// The smallest DCT scale whose picture still covers the box (JPEG decoders scale in eighths).
QImage DecodeJpegScaled(const std::string& bytes, QSize box, QSize& full)
{
    tjhandle tj = tjInitDecompress();
    if (!tj) return {};
    int w = 0, h = 0, subsamp = 0, colourspace = 0;
    QImage out;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (tjDecompressHeader3(tj, data, (unsigned long)bytes.size(), &w, &h, &subsamp, &colourspace) == 0 && w > 0 &&
        h > 0) {
        full = QSize(w, h);
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int sw = w, sh = h;
        for (int i = 0; i < count; ++i) {
            if (factors[i].num > factors[i].denom) continue;
            const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
            // One side reaching the box is enough, since the later fit keeps proportions and then
            // never enlarges. For a 4000x3000 photo and a 600x600 box, 1/8 gives 500x375 and
            // fails, while 1/4 gives 1000x750 and wins. If no factor qualifies, the full size
            // stays.
            if ((fw >= box.width() || fh >= box.height()) && fw * fh < sw * sh) {
                sw = fw;
                sh = fh;
            }
        }
        QImage img(sw, sh, QImage::Format_RGB888);
        if (!img.isNull() && tjDecompress2(tj, data, (unsigned long)bytes.size(), img.bits(), sw,
                                           int(img.bytesPerLine()), sh, TJPF_RGB, TJFLAG_FASTDCT) == 0)
            out = img;
        else if (!img.isNull() && colourspace == TJCS_CMYK)
            out = QImage();  // the show's decoder handles CMYK; the thumbnail just stays empty
    }
    tjDestroy(tj);
    return out;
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

// Reads at most 256 KiB. A failed read leaves head empty and the file's time is tried; an entry in
// a saver gets no such fallback, as the saver's time says nothing about the photo.
QDateTime TakenTime(const SourceFile& file)
{
    std::string head;
    try {
        head = file.InSaver() ? ReadFileRange(file.path, file.offset, std::min<int64_t>(file.size, 256 * 1024))
                              : ReadFileRange(file.path, 0, 256 * 1024);
    } catch (const RunError&) {
    }
    if (QDateTime t = ExifTaken(head); t.isValid()) return t;
    if (!file.InSaver()) return QFileInfo(QString::fromStdString(file.path)).lastModified();
    return {};
}

Thumbnail MakeThumbnail(const SourceFile& file, QSize box)
{
    Thumbnail t;
    const std::string bytes = ReadSourceBytes(file);
    if (bytes.empty()) return t;
    QImage image;
    int orientation = 1;
    if (IsJpeg(bytes)) {
        const ExifFacts facts = ReadJpegExif(bytes);
        orientation = facts.orientation;
        t.taken = ExifTaken(bytes);
        image = DecodeJpegScaled(bytes, box, t.pictureSize);
    } else {
        // Other types turn themselves upright as they are read.
        image = ReadPictureImage(bytes);
        t.pictureSize = image.size();
    }
    // Set before the null check below, so even a picture that cannot be decoded keeps a date to
    // sort by.
    if (!t.taken.isValid() && !file.InSaver()) t.taken = QFileInfo(QString::fromStdString(file.path)).lastModified();
    if (image.isNull()) return t;
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    t.image = Oriented(image, orientation).convertToFormat(QImage::Format_RGB32);
    return t;
}

ThumbnailLoader::ThumbnailLoader(QSize box, QObject* parent) : QObject(parent), box_(box)
{
    // Leave a core to the window and the preview.
    pool_.setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount() - 1)));
}

// Queued jobs are dropped first, so the wait lasts only as long as the jobs already running.
ThumbnailLoader::~ThumbnailLoader()
{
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
        // Queued because this runs on a pool thread; the loader may be gone when the call is
        // delivered, hence the second check of self.
        QMetaObject::invokeMethod(
            self,
            [self, id, t] {
                if (self) emit self->Ready(id, t.image, t.pictureSize, t.taken);
            },
            Qt::QueuedConnection);
    });
}

// Jobs already running still finish and emit Ready, so receivers can get ids they have since
// dropped.
void ThumbnailLoader::Clear() { pool_.clear(); }

}  // namespace starsail::maker
