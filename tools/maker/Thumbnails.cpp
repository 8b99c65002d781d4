#include "Thumbnails.h"

#include <algorithm>
#include <vector>

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTransform>
#include <turbojpeg.h>

#include "package/Pictures.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail::maker {

namespace {

uint32_t Get(const std::string& b, size_t at, int bytes, bool little)
{
    if (at + size_t(bytes) > b.size()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t byte = uint8_t(b[at + size_t(little ? bytes - 1 - i : i)]);
        v = (v << 8) | byte;
    }
    return v;
}

std::optional<QDateTime> ExifTime(const std::string& tiff, uint32_t at, uint32_t count)
{
    if (count < 19 || at + 19 > tiff.size()) return std::nullopt;
    const QString text = QString::fromLatin1(tiff.data() + at, 19);
    QDateTime t = QDateTime::fromString(text, "yyyy:MM:dd HH:mm:ss");
    if (!t.isValid()) return std::nullopt;
    return t;
}

bool IsJpeg(const std::string& bytes) { return bytes.size() > 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8; }

QImage Oriented(QImage image, int orientation)
{
    QTransform t;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: t.rotate(180); break;
    case 4: return image.mirrored(false, true);
    case 5: t.rotate(-90); image = image.mirrored(true, false); break;
    case 6: t.rotate(90); break;
    case 7: t.rotate(90); image = image.mirrored(true, false); break;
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
    if (tjDecompressHeader3(tj, data, (unsigned long)bytes.size(), &w, &h, &subsamp, &colourspace) == 0 && w > 0 && h > 0) {
        full = QSize(w, h);
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int sw = w, sh = h;
        for (int i = 0; i < count; ++i) {
            if (factors[i].num > factors[i].denom) continue;
            const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
            if ((fw >= box.width() || fh >= box.height()) && fw * fh < sw * sh) {
                sw = fw;
                sh = fh;
            }
        }
        QImage img(sw, sh, QImage::Format_RGB888);
        if (!img.isNull() && tjDecompress2(tj, data, (unsigned long)bytes.size(), img.bits(), sw, int(img.bytesPerLine()), sh,
                                           TJPF_RGB, TJFLAG_FASTDCT) == 0)
            out = img;
        else if (!img.isNull() && colourspace == TJCS_CMYK)
            out = QImage();   // the show's decoder handles CMYK; the thumbnail just stays empty
    }
    tjDestroy(tj);
    return out;
}

}  // namespace

ExifFacts ReadExif(const std::string& jpeg)
{
    ExifFacts facts;
    if (!IsJpeg(jpeg)) return facts;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const int marker = uint8_t(jpeg[at + 1]);
        const size_t len = Get(jpeg, at + 2, 2, false);
        if (marker == 0xDA || len < 2) break;   // the picture data starts: no Exif after it
        if (marker == 0xE1 && len > 8 && jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0) {
            const std::string tiff = jpeg.substr(at + 10, std::min(len - 8, jpeg.size() - std::min(jpeg.size(), at + 10)));
            const bool little = tiff.size() >= 2 && tiff[0] == 'I' && tiff[1] == 'I';
            std::optional<QDateTime> changed;
            auto walk = [&](uint32_t ifd, auto&& onEntry) {
                const uint32_t n = Get(tiff, ifd, 2, little);
                for (uint32_t i = 0; i < n && i < 512; ++i) {
                    const size_t e = ifd + 2 + size_t(i) * 12;
                    if (e + 12 > tiff.size()) break;
                    onEntry(Get(tiff, e, 2, little), Get(tiff, e + 2, 2, little), Get(tiff, e + 4, 4, little), e + 8);
                }
            };
            uint32_t exifIfd = 0;
            walk(Get(tiff, 4, 4, little), [&](uint32_t tag, uint32_t type, uint32_t count, size_t valueAt) {
                if (tag == 0x0112 && type == 3) facts.orientation = int(Get(tiff, valueAt, 2, little));
                if (tag == 0x8769) exifIfd = Get(tiff, valueAt, 4, little);
                if (tag == 0x0132) changed = ExifTime(tiff, Get(tiff, valueAt, 4, little), count);
            });
            if (exifIfd)
                walk(exifIfd, [&](uint32_t tag, uint32_t, uint32_t count, size_t valueAt) {
                    if (tag == 0x9003) facts.taken = ExifTime(tiff, Get(tiff, valueAt, 4, little), count);
                });
            if (!facts.taken) facts.taken = changed;
            if (facts.orientation < 1 || facts.orientation > 8) facts.orientation = 1;
            return facts;
        }
        at += 2 + len;
    }
    return facts;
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
    if (auto t = ReadExif(head).taken) return *t;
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
        const ExifFacts facts = ReadExif(bytes);
        orientation = facts.orientation;
        if (facts.taken) t.taken = *facts.taken;
        image = DecodeJpegScaled(bytes, box, t.pictureSize);
    }
    if (image.isNull()) {
        if (auto loaded = LoadPictureBytes(bytes)) {
            image = *loaded;
            t.pictureSize = image.size();
        }
    }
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
        QMetaObject::invokeMethod(self, [self, id, t] {
            if (self) emit self->Ready(id, t.image, t.pictureSize, t.taken);
        }, Qt::QueuedConnection);
    });
}

void ThumbnailLoader::Clear() { pool_.clear(); }

}  // namespace starsail::maker
