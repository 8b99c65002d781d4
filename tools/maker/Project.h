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
    std::string path;       // the file, or the saver that holds the entry
    int64_t offset = 0;     // with size >= 0: the entry's bytes in path
    int64_t size = -1;
    std::string tag;        // the entry's type tag as stored (kept, letter case included)
    int origin = -1;        // its entry number in the opened saver; -1 when it came from elsewhere

    bool InSaver() const { return size >= 0; }
    std::string DisplayName() const;   // file name, or "saver name #entry"
};

struct MakerPicture {
    SourceFile file;
    std::string text;          // drawn on the picture; empty for none
    std::string textPlace = "0";
    std::string frame = "0";   // 0 none, 1..7
    uint64_t id = 0;           // stable while the picture is in the list (thumbnails find it by this)
};

// What an opened saver file held, so that what is not changed is written back byte for byte.
struct OpenedSaver {
    std::string path;
    std::map<int64_t, std::string> records;   // every package record of the file, 128 bytes each
    int64_t pictures = 0, entries = 0, captionLines = 0;   // M, N and L of the file
    int64_t lastRecord = 0;                   // the last whole record before the payload
    std::vector<std::string> captionRecords;  // caption lines as stored, empty ones included
};

struct MakerProject {
    std::vector<MakerPicture> pictures;
    std::vector<SourceFile> music;
    std::optional<SourceFile> background;
    // Every setting as the writer takes it (its pictures, music and background stay empty here).
    PackSpec show = DefaultShow();
    bool keepStub = false;          // write the opened saver's own player stub again
    std::optional<OpenedSaver> opened;

    static PackSpec DefaultShow();
    uint64_t NextId() { return ++lastId_; }

private:
    uint64_t lastId_ = 0;
};

// The pack the writer writes for a project. For an opened saver, the records whose values did not
// change are taken over as they were stored. PackError when the project cannot be made.
PackSpec ToPackSpec(const MakerProject& project);

// Reads a saver file (ours or one made on Windows) into a project. PackError with a message in
// Chinese when the file is not a saver the reader can read.
MakerProject OpenSaverFile(const std::string& path);

// After a saver has been written over the file that project's entries come from, points them at
// their places in the new file.
void RepointAfterMake(MakerProject& project, const std::string& written);

// The project file: JSON referring to the photos by path. Errors as PackError.
std::string ProjectJson(const MakerProject& project);
MakerProject ProjectFromJson(const std::string& json);

// File names in the order people expect: digit runs by their value ("b2" before "b10"), letters
// without regard to case.
bool NaturalLess(const std::string& a, const std::string& b);

// The picture formats the writer takes as they are, from a file name.
bool IsShowPictureName(const std::string& path);
bool IsMusicName(const std::string& path);

}  // namespace starsail::maker
