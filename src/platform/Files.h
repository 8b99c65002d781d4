// File services. Saver files come from Windows, whose file names compare without regard to case
// (".Set" and ".set", "SEA.SET" beside "Sea.scr"), so every lookup here finds a name in any case.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace starsail {

// The path of an existing file or directory whose name matches the last part of path without
// regard to ASCII letter case (the exact name first). Nothing when there is none.
std::optional<std::string> FindNoCase(const std::string& path);
bool FileExists(const std::string& path);        // any case; files and directories
bool IsDirectory(const std::string& path);       // exact name, not following a link
void DeleteFileNoCase(const std::string& path);  // no effect when missing; error 75 when it cannot be deleted
int64_t FileLength(const std::string& path);     // error 53 when missing

// Reads up to size bytes from offset; bytes beyond the end are simply not there (the result is shorter).
std::string ReadFileRange(const std::string& path, int64_t offset, int64_t size);
std::string ReadWholeFile(const std::string& path);  // error 53 when missing
// The whole of a regular file at exactly path; any failure to read all of it is an error that names it.
std::string ReadRegularFile(const std::string& path);
// Appends what is left of an open file to out; 0, or the errno of a failed read.
int ReadRest(int fd, std::string& out);
// Replaces the contents of a regular file (never through a link; a FIFO or other special file of
// that name is an error, never a wait); errors 75/61.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// A new file that takes the place of path only when it is complete: written under a fresh
// temporary name beside path, then synced and renamed over it. A failure at any step, or an
// object destroyed before Commit, removes the temporary file and leaves path as it was. Errors
// name the path.
class PendingFile {
public:
    explicit PendingFile(const std::string& path, mode_t mode = 0644);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    void Write(std::string_view bytes);
    // durable: the file and then its directory are synced, so the new file survives a crash.
    void Commit(bool durable = true);

private:
    void Abandon();
    std::string path_, tmp_;
    int fd_ = -1;
    bool committed_ = false;
};
// Writes a new file beside path and renames it over path, so a failed write leaves the old file whole.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);
void CopyFileBytes(const std::string& from, const std::string& to);

std::string DirectoryOf(const std::string& path);  // with a trailing "/"
std::string FileNameOf(const std::string& path);
std::string AbsolutePath(const std::string& path);

// The user's home: HOME, else the password database's entry; never a shared folder (error 76).
std::string HomeDirectory();
// Where Windows' directories live here (each ends in "/", created on demand; errors name the path).
// Without HOME the home folder is the user's entry in the password database.
std::string SystemDirectoryPath();  // the same, not created
std::string SystemDirectory();      // installed savers: $XDG_DATA_HOME/starsail/
std::string ConfigDirectory();      // $XDG_CONFIG_HOME/starsail/
// Private per-user temporary directory, 0700, ours, not a link: $XDG_RUNTIME_DIR/starsail, or
// $TMPDIR/starsail-UID (/tmp without TMPDIR) when the runtime directory cannot serve.
std::string PrivateTempDirectory();

}  // namespace starsail
