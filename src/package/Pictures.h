// Picture payload access and decoding: the bytes of an entry read straight from the saver file,
// JPEG decoding with libjpeg-turbo into the process-wide DecodedJpeg, the system picture loader
// (Qt's image reader) for everything else, the extraction of the files that must lie on disk, the
// export and the removal of the extraction directory.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "package/PictureKind.h"
#include "platform/RunError.h"
#include "show/SaverContext.h"
#include "surfaces/PixelBuffer.h"

namespace starsail {

constexpr int64_t kExtractChunkSize = 2048000;

// The player's bounds for what it shows, which the pack tool keeps to: a JPEG of at most
// kMaxJpegPixels pixels, and a BMP or GIF whose 32-bit pixels fit ImageBudget of its file's size.
constexpr int64_t kMaxJpegPixels = int64_t(1) << 28;
int64_t ImageBudget(int64_t fileSize);

// Picks the DCT scale (1, 2, 4 or 8) for a JPEG of w x h once its header is read. Without one the
// decoder uses the scale it was given.
using JpegScaleChooser = std::function<int(int w, int h)>;

// The largest scale 1/s whose decoded size ceil(picW/s) x ceil(picH/s) is still at least
// drawnW x drawnH; 1 when nothing smaller serves.
int ChooseJpegScale(int picW, int picH, int drawnW, int drawnH);

// Entry geometry of an embedded package: size(k) from the characters after the tag, start(k) from
// PayloadStart and EntryOffsets(k) (PayloadStart itself for k < 1). Errors 9, 13 and 6 as the
// conversions and lists give them.
int64_t EntrySize(const SaverSettings& s, int32_t k);
int64_t EntryStart(const SaverSettings& s, int32_t k);
std::string EntryTag(const SaverSettings& s, int32_t k);   // first three characters, as stored
PictureKind EntryKind(const SaverSettings& s, int32_t k);  // from the tag

// The system picture loader: BMP (every depth), GIF (first frame), JPEG and what else Qt reads.
// Nothing when the bytes are not a picture. The decoded size is bounded by the input's size.
std::optional<QImage> LoadPictureBytes(const std::string& bytes);
std::optional<QImage> LoadPictureBytes(const uint8_t* bytes, int64_t size);
std::optional<QImage> LoadPictureFile(const std::string& path);  // error 53 when missing

// Where a JPEG's rows go while it decodes: given the picture's size and its decoded size (smaller
// when scaled in the DCT), the stretch that draws them, or nullptr to decode the picture whole.
using JpegRowTarget = std::function<std::unique_ptr<RowStretch>(int picW, int picH, int decodedW, int decodedH)>;

// A picture ready to stretch: its own size, and pixels that may be smaller (a DCT-scaled JPEG).
// The pixels belong to the context (the shared buffer or DecodedJpeg) until the next load. A
// streamed JPEG has been drawn already and comes without pixels.
struct PicturePixels {
    const PixelBuffer* pixels = nullptr;
    int width = 0, height = 0;
    bool streamed = false;
};
// A picture of the show from its reference: an entry number of an embedded package or the path of
// a linked one, its kind from the entry's tag or the path's last three characters. BMP entries come
// from the extraction directory, except the background (entry 0), which is read from memory:
// nothing extracts it before the background is painted. No pixels when it cannot be had.
// With stream, a colour or grey JPEG stored upright is decoded row by row into the stretch that
// stream gives and never held whole (streamed); the last decoded picture is then parked, so a
// broken JPEG after it still shows it. Every other picture loads as without stream.
PicturePixels LoadShowPicture(SaverContext& ctx, const std::string& picture, const JpegScaleChooser& choose = {},
                              const JpegRowTarget& stream = {});

// Reads entry k of an embedded package. A JPEG outside preview mode is decoded into
// ctx.decode.DecodedJpeg and nothing is returned; every other entry, and JPEG in preview mode
// (command line "/P…"), comes back as the picture object. Any failure (offsets or sizes beyond the
// file, a broken picture) returns nothing; for a JPEG the previous DecodedJpeg then stays. A JPEG
// may stream as LoadShowPicture says (streamed is then set).
std::optional<QImage> LoadPackagePicture(SaverContext& ctx, int32_t k, const JpegScaleChooser& choose = {},
                                         const JpegRowTarget& stream = {}, bool* streamed = nullptr);

// Decodes a JPEG into DecodedJpeg (upright, bottom-up 24-bit, rows padded to 4 bytes, size
// ceil(w/scale) x ceil(h/scale) for scale 2, 4, 8; any other scale leaves the size and skips the
// read). Returns DecodedJpeg, or nullptr when the header cannot be read (DecodedJpeg keeps its
// previous value). A failed final read leaves a black target. Four-channel (CMYK) JPEGs are
// converted to RGB. Large pictures with restart markers on MCU rows are decoded in a few bands
// at the same time, with the same pixels.
PixelBuffer* DecodeJpegBuffer(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale,
                              const JpegScaleChooser& choose = {});
// How many bands at the same time the decoder takes for a JPEG: its restart markers, when they
// fall on MCU-row boundaries, let large pictures decode in parts; 1 when it decodes whole.
int JpegDecodeBands(const uint8_t* bytes, int64_t size);
// Reads the whole file (error 53 when missing, 9 when empty) and decodes it.
PixelBuffer* DecodeJpegFile(SaverContext& ctx, const std::string& path, int scale = 1,
                            const JpegScaleChooser& choose = {});

// Releases the previous target and sizes a new one (24-bit for 3 channels, else 32-bit); nullptr
// when it cannot be had.
PixelBuffer* PrepareDecodeTarget(SaverContext& ctx, int w, int h, int channels);
void ReleaseDecodeTarget(SaverContext& ctx);
// Lets the pixels of DecodedJpeg go once they have been drawn, when the picture can be read again
// from where it came (a package entry or a file); the picture stays the last decoded one.
void ParkDecodedJpeg(SaverContext& ctx);
// Decodes a parked picture again, at its scale, into DecodedJpeg; false when there is no last
// picture (none decoded, or the parked one cannot be read any more).
bool UnparkDecodedJpeg(SaverContext& ctx);

// Creates this player's own extraction directory "play-PID-XXXXXX" inside ctx.start.WorkDir (the
// private temporary directory), holds it locked while the player lives and makes it the new
// WorkDir. Several players of one user run at once, so none shares or wipes another's directory;
// directories of players that ended without their clean-up are removed first.
void MakeExtractDir(SaverContext& ctx);
// Gives up the lock of the extraction directory (after its removal).
void ReleaseExtractDir(SaverContext& ctx);

// How a message names entry k: "背景图片", "第 3 张图片", "第 2 个音乐文件" (music counted on its own).
std::string EntryDescription(const SaverSettings& s, int32_t k);
// Error e of entry k, the number kept: "磁盘已满：第 2 个音乐文件", with path in brackets when given.
RunError EntryError(const RunError& e, const SaverSettings& s, int32_t k, const std::string& path = {});

// Writes entries first..last into dir (ending in "/"): for play only those that must be opened by
// name (every tag but JPG and GIF), named by entry number; with ExportNaming every entry, named
// number.tag. Entries lie back to back from the first one's start. ExportNaming is off afterwards.
// Errors reach the caller (62 for an entry beyond the end of the saver file).
void ExtractPayloadFiles(SaverContext& ctx, int32_t last, const std::string& dir);
// The next chunk of an entry copy: at most kExtractChunkSize bytes.
int64_t ExtractChunk(int64_t size, int64_t copied);
// The file name an entry gets in dir.
std::string ExtractFileName(const SaverSettings& s, int32_t k, const std::string& dir, bool exportNaming);

// Deletes a directory and everything in it without following links: a link inside is removed as a
// link and its target left alone; a path that is itself a link or a file is just unlinked.
// Error 76 when path does not exist, 75 when something cannot be removed.
void RemoveDirectoryTree(SaverContext& ctx, const std::string& path);

// `starsail --export DIR SAVER`: every entry written as number.tag, as the dialog's export does.
int ExportSaver(SaverContext& ctx, const std::string& dir);

}  // namespace starsail
