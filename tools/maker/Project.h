// The maker's work: the pictures, music and settings of one show, turned into the writer's pack,
// read back from an existing saver file, and kept as a small JSON project file.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package/Writer.h"

namespace starsail::maker {

// A picture or music file: a file on disk, or the bytes of one entry inside a saver file.
struct SourceFile {
    std::string path;    // the file, or the saver that holds the entry
    int64_t offset = 0;  // with size >= 0: the entry's bytes in path
    int64_t size = -1;
    std::string tag;    // the entry's type tag as stored (kept, letter case included)
    int origin = -1;    // its entry number in the opened saver; -1 when it came from elsewhere
    std::string label;  // an entry's name in the list ("第 1 张 · JPG · 2.1 MB"): a saver keeps no file names

    bool InSaver() const { return size >= 0; }
    std::string DisplayName() const;  // file name, or the entry's label
};

inline SourceFile FileOnDisk(const std::string& path)
{
    SourceFile f;
    f.path = path;
    return f;
}

struct MakerPicture {
    SourceFile file;
    std::string text;  // drawn on the picture; empty for none
    std::string textPlace = "0";
    std::string frame = "0";  // 0 none, 1..7
    uint64_t id = 0;          // stable while the picture is in the list (thumbnails find it by this)
};

// What an opened saver file held, so that what is not changed is written back byte for byte.
struct OpenedSaver {
    std::string path;
    std::map<int64_t, std::string> records;               // every package record of the file, 128 bytes each
    int64_t pictures = 0, entries = 0, captionLines = 0;  // M, N and L of the file
    int64_t lastRecord = 0;                               // the last whole record before the payload
    std::vector<std::string> captionRecords;              // caption lines as stored, empty ones included
};

struct MakerProject {
    std::vector<MakerPicture> pictures;
    std::vector<SourceFile> music;
    std::optional<SourceFile> background;
    // Every setting as the writer takes it (its pictures, music and background stay empty here).
    PackSpec show = DefaultShow();
    bool keepStub = false;  // write the opened saver's own player stub again
    std::optional<OpenedSaver> opened;

    static PackSpec DefaultShow();
    // Unique in the whole process, so a thumbnail made for a list that was replaced never lands
    // on a picture of the new one.
    static uint64_t NextId();
};

// The pack of a project as it stands: pictures and music as the files they are (MakeJob converts
// those that must be converted). PackError when the project cannot be made.
PackSpec ToPackSpec(const MakerProject& project);
// For a project opened from a saver: takes the stored records wherever the value the writer will
// write for pack is the one that was read, so what was not changed comes out byte for byte. Call it
// once pack's files are final.
void KeepStoredRecords(const MakerProject& project, PackSpec& pack);
// Both, for a project whose files need no conversion.
PackSpec FinalPack(const MakerProject& project);

// Reads a saver file (ours or one made on Windows) into a project. PackError with a message in
// Chinese when the file is not a saver the reader can read.
MakerProject OpenSaverFile(const std::string& path);

// After a saver has been written over the file that project's entries come from, points them at
// their places in the new file; false when none came from it (nothing changed).
bool RepointAfterMake(MakerProject& project, const std::string& written);

// How the list names an entry of a saver: "第 1 张 · JPG · 2.1 MB", "第 2 首 · MP3 · 850.0 KB".
std::string EntryLabel(const std::string& what, const std::string& tag, int64_t size);

// The project file: JSON referring to the photos by path. Errors as PackError.
std::string ProjectJson(const MakerProject& project);
MakerProject ProjectFromJson(const std::string& json);

// Music files by their name (pictures are told by their content).
bool IsMusicName(const std::string& path);
// The music file dialog's filter: every name IsMusicName takes, then all files.
std::string MusicFilter();

}  // namespace starsail::maker
