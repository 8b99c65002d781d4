// The show package: the 128-byte records after the player stub, read into SaverSettings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/RunError.h"
#include "platform/ShowCounts.h"
#include "show/SaverContext.h"

namespace starsail {

constexpr int64_t kRecordSize = 128;
// The flag records of the package and the settings file: one character per style, per effect.
static_assert(kStyleCount <= kRecordSize && kEffectCount <= kRecordSize);
constexpr int64_t kStubSize = 245248;  // PlayerStub: 1916 records
constexpr int64_t kUninstallerOffset = 110592;
constexpr int64_t kUninstallerSize = 6656;
constexpr int64_t kCodecOffset = 117248;
constexpr int64_t kCodecSize = 128000;
constexpr int kMaxTextBytes = 126;

// A file read as 128-byte records counted from 1. Bytes beyond the end read as zero.
class RecordFile {
public:
    explicit RecordFile(const std::string& path);  // error 53 when missing
    int64_t Length() const { return length_; }
    int64_t RecordCount() const { return (length_ + kRecordSize - 1) / kRecordSize; }
    // A text record: 16-bit length, then that many bytes of code page 936 text (error 59 above 126).
    std::string Text(int64_t record) const;
    // A flag record: the raw 128 characters.
    std::string Flags(int64_t record) const;

private:
    std::string Raw(int64_t record) const;
    std::string path_;
    int64_t length_ = 0;
};

// What a file holds before anything reads it as a saver: a show package whose records and payload
// are all there, none at all (a text file, an empty file, a program), or a package cut off.
struct SaverFileCheck {
    enum Kind { Complete, NotASaver, CutOff } kind = Complete;
    int64_t length = 0;  // the file's length
    int64_t needed = 0;  // CutOff: the length its records call for (at least)
};
SaverFileCheck CheckSaverFile(const std::string& path);  // error 53 when missing

// Reads the show package of ctx.start.OwnPath into ctx.settings. A failure ends the reading silently
// (what was assigned stays); the error that ended it is returned for inspection.
std::optional<RunError> ReadShowPackage(SaverContext& ctx);

}  // namespace starsail
