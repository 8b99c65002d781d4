// Turns any photo collection into pictures that every player of the format shows: files are
// gathered from folders and lists, each file's type is told from its content, JPEGs are turned
// upright (losslessly where the picture allows), other formats become JPEGs, big photos can be
// shrunk, and music is tried with the audio library before anything is written. starsail-pack and
// the maker window share it.
//
// How to call it (every step throws PackError naming the file and the reason):
//
//     std::vector<CollectedPicture> found = CollectPictures({"Photos/", "extra.heic"}, PictureSort::Name);
//     ImportOptions options;                 // maxPixels, background colour, threads, workDir
//     PictureImport import(options);         // holds converted files until it is destroyed
//     std::vector<PackFile> files = import.Prepare(found, progress);   // one per picture, in order
//     pack.pictures = ... one PackPicture per file ...;
//     pack.music = {CheckMusicFile("song.mp3", pack.linked)};
//     WriteSaverFile(pack, "Sea.scr", progress);   // keep `import` alive until this returns
//
// A linked package (options.linked, options.linkedFolder): call import.Publish() before
// WriteSaverFile and import.Commit() after it.
//
// progress may be empty; it is called on the calling thread and returning false cancels the step
// (PackCancelled). ProgressLine makes the one-line text of a PackProgress.
#pragma once
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "package/Writer.h"

namespace starsail {

enum class PictureType { Unknown, Jpeg, Bmp, Gif, Png, Tiff, Webp, Heif, Avif };

// The type from the first bytes of a file (32 are enough), never from its name.
PictureType DetectPictureType(std::string_view head);
const char* PictureTypeName(PictureType type);  // "JPEG", "PNG", …, "unknown"
// True when this build and machine can read the type (TIFF and WebP need Qt's image plug-ins,
// HEIF and AVIF libheif's decoders).
bool CanReadPictureType(PictureType type);
// The types this machine reads, "JPEG, BMP, … or AVIF"; converted: only those that become JPEGs.
std::string PictureTypesText(bool converted);

// What the EXIF block of a JPEG (APP1) or a TIFF file says about the picture.
struct ExifFacts {
    int orientation = 1;             // 1..8; 1 also when absent or out of range
    int64_t orientationOffset = -1;  // where the 16-bit orientation value lies in the bytes given
    bool bigEndian = false;
    std::string date;  // "YYYY:MM:DD HH:MM:SS" (date taken, else date changed), or empty
};
ExifFacts ReadJpegExif(std::string_view jpeg);
ExifFacts ReadTiffExif(std::string_view tiff);  // bytes starting at the TIFF header

enum class PictureSort { Name, Date };

struct CollectedPicture {
    std::string path;
    PictureType type = PictureType::Unknown;
    int64_t size = 0;
    std::string date;       // filled for PictureSort::Date: the EXIF date, else the file's change time
    bool inFolder = false;  // found in a folder: skipped, not refused, when it cannot be read
};

// A file found in a folder and left out, with why in a few words.
struct SkippedFile {
    std::string path, reason;
};

// Expands the inputs in order: a file is one picture (refused when it is not one), a folder gives
// every picture below it (sub-folders included, sorted by name with numbers compared as numbers;
// hidden entries and files that are not pictures are skipped, and counted in *skipped and listed in *skippedFiles), and
// "-" reads one input a line from listInput. PictureSort::Date then orders the whole list by date taken, keeping that
// order among equal dates.
std::vector<CollectedPicture> CollectPictures(const std::vector<std::string>& inputs, PictureSort sort,
                                              std::istream* listInput = nullptr, int64_t* skipped = nullptr,
                                              std::vector<SkippedFile>* skippedFiles = nullptr);
// The pixels of a picture of any type this machine reads, upright as its orientation tag says
// (for thumbnails and previews); a null image when it cannot be read.
QImage ReadPictureImage(const std::string& bytes);
// The same picture for a box, upright: its size is read first, and it is decoded scaled (JPEG in
// the DCT, PNG a row at a time, what Qt reads at a scaled size where its reader can) within the
// budget of one conversion. pictureSize receives its upright size where known; a null image when
// it cannot be read.
QImage ReadPictureThumbnail(const std::string& bytes, QSize box, QSize* pictureSize = nullptr);

// Name order: ASCII letters without regard to case, runs of digits by value.
bool NaturalLess(std::string_view a, std::string_view b);

struct ImportOptions {
    // Larger pictures are shrunk to at most this many pixels; 0, or anything above the player's
    // limit (kMaxJpegPixels): that limit.
    int64_t maxPixels = 0;
    uint32_t background = 0;  // 0x00BBGGRR: what transparent parts are flattened onto
    int threads = 0;          // 0: one per core, at most 8
    bool linked = false;      // a linked package stores paths, and the player reads them as they lie
    // For a linked package: the folder (ending in "/") where pictures that must change, or whose
    // names do not end in their type, are put (a link for the latter) and linked from; empty: such
    // pictures are refused. Publish() puts it in place.
    std::string linkedFolder;
    std::string workDir;  // where converted files are kept; empty: the temporary directory
    int quality = 92;     // JPEG quality of converted pictures
};

class PictureImport {
public:
    explicit PictureImport(ImportOptions options);
    ~PictureImport();  // removes every converted file
    PictureImport(const PictureImport&) = delete;
    PictureImport& operator=(const PictureImport&) = delete;

    // One PackFile a picture, in order: the original file where it can stay as it is, else a
    // converted JPEG in the work directory. Notes() then tells what was changed. A picture found
    // in a folder that cannot be read gets a PackFile without a path and is named in Skipped();
    // only when no picture is left is that refused.
    std::vector<PackFile> Prepare(const std::vector<CollectedPicture>& pictures, const PackProgressFn& progress = {});
    PackFile PrepareOne(const CollectedPicture& picture, size_t index);
    std::vector<std::string> Notes() const;
    std::vector<std::string> Skipped() const;  // "path: reason", in order
    // A linked package: moves the converted files to options.linkedFolder (setting an earlier one
    // aside), before the saver that links them is written; Commit() once it is, or the destructor
    // puts the earlier folder back.
    void Publish();
    void Commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens the music file the way the player will (by content for an embedded package, by name and
// content for a linked one) and returns its PackFile with the type tag; PackError naming the file
// when it is not music that plays.
PackFile CheckMusicFile(const std::string& path, bool linked);

// "Preparing pictures 12/40, 38 MB of 120 MB, about 1 min left": keeps each stage's start time to
// tell the time left.
class ProgressLine {
public:
    std::string Describe(const PackProgress& progress);

private:
    PackProgress::Stage stage_ = PackProgress::Stage::Preparing;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace starsail
