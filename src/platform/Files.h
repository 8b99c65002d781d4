// File services. Saver files come from Windows, whose file names compare without regard to case
// (".Set" and ".set", "SEA.SET" beside "Sea.scr"), so every lookup here finds a name in any case.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace starsail {

// The path of an existing file or directory whose name matches the last part of path without
// regard to ASCII letter case (the exact name first). Nothing when there is none.
std::optional<std::string> FindNoCase(const std::string& path);
bool FileExists(const std::string& path);            // any case; files and directories
bool IsDirectory(const std::string& path);           // exact name, not following a link
void DeleteFileNoCase(const std::string& path);      // no effect when missing; error 75 when it cannot be deleted
int64_t FileLength(const std::string& path);         // error 53 when missing

// Reads up to size bytes from offset; bytes beyond the end are simply not there (the result is shorter).
std::string ReadFileRange(const std::string& path, int64_t offset, int64_t size);
std::string ReadWholeFile(const std::string& path);  // error 53 when missing
void WriteWholeFile(const std::string& path, std::string_view bytes);   // replaces; errors 75/61
// Writes a new file beside path and renames it over path, so a failed write leaves the old file whole.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);
void CopyFileBytes(const std::string& from, const std::string& to);

std::string DirectoryOf(const std::string& path);    // with a trailing "/"
std::string FileNameOf(const std::string& path);
std::string AbsolutePath(const std::string& path);

// Where Windows' directories live here (each ends in "/", created on demand).
std::string SystemDirectory();          // installed savers: $XDG_DATA_HOME/starsail/
std::string ConfigDirectory();          // $XDG_CONFIG_HOME/starsail/
std::string PrivateTempDirectory();     // private per-user temporary directory, 0700, ours, not a link

}  // namespace starsail
