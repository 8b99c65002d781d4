#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RunError.h"

namespace starsail {

namespace {
bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

int ErrorForErrno(int e)
{
    switch (e) {
    case ENOENT: return err::FileNotFound;
    case ENOSPC: case EDQUOT: return err::DiskFull;
    case EACCES: case EPERM: case EROFS: return err::PermissionDenied;
    default: return err::PathFileAccess;
    }
}

std::string EnsureDir(std::string dir, mode_t mode)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), mode);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string HomeDir()
{
    const char* h = std::getenv("HOME");
    return (h && *h) ? h : "/tmp";
}
}  // namespace

std::optional<std::string> FindNoCase(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return path;
    std::string dir = DirectoryOf(path);
    std::string name = FileNameOf(path);
    if (name.empty()) return std::nullopt;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (SameNoCase(e->d_name, name)) {
            found = dir + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool FileExists(const std::string& path) { return FindNoCase(path).has_value(); }

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DeleteFileNoCase(const std::string& path)
{
    auto found = FindNoCase(path);
    if (!found) return;
    if (::unlink(found->c_str()) != 0 && errno != ENOENT) RaiseError(err::PathFileAccess);
}

int64_t FileLength(const std::string& path)
{
    auto found = FindNoCase(path);
    struct stat st;
    if (!found || ::stat(found->c_str(), &st) != 0) RaiseError(err::FileNotFound);
    return int64_t(st.st_size);
}

std::string ReadFileRange(const std::string& path, int64_t offset, int64_t size)
{
    auto found = FindNoCase(path);
    if (!found) RaiseError(err::FileNotFound);
    // Non-blocking, so a saver path naming a FIFO reads as empty instead of waiting forever.
    int fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseError(ErrorForErrno(errno));
    std::string out;
    if (offset < 0 || size <= 0) {
        ::close(fd);
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && offset < st.st_size) {
        int64_t avail = int64_t(st.st_size) - offset;
        out.resize(size_t(std::min(avail, size)));
        size_t got = 0;
        while (got < out.size()) {
            ssize_t r = ::pread(fd, out.data() + got, out.size() - got, off_t(offset + int64_t(got)));
            if (r <= 0) break;
            got += size_t(r);
        }
        out.resize(got);
    }
    ::close(fd);
    return out;
}

std::string ReadWholeFile(const std::string& path) { return ReadFileRange(path, 0, FileLength(path)); }

void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) RaiseError(ErrorForErrno(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
            int e = errno;
            ::close(fd);
            RaiseError(ErrorForErrno(e));
        }
        done += size_t(w);
    }
    if (::close(fd) != 0) RaiseError(ErrorForErrno(errno));
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes)
{
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    try {
        WriteWholeFile(tmp, bytes);
        int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        RaiseError(ErrorForErrno(e));
    }
}

void CopyFileBytes(const std::string& from, const std::string& to) { WriteWholeFile(to, ReadWholeFile(from)); }

std::string DirectoryOf(const std::string& path)
{
    auto p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string FileNameOf(const std::string& path)
{
    auto p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

std::string SystemDirectory()
{
    const char* x = std::getenv("XDG_DATA_HOME");
    std::string base = (x && *x == '/') ? std::string(x) : HomeDir() + "/.local/share";
    return EnsureDir(base + "/starsail", 0755);
}

std::string ConfigDirectory()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    std::string base = (x && *x == '/') ? std::string(x) : HomeDir() + "/.config";
    return EnsureDir(base + "/starsail", 0755);
}

std::string PrivateTempDirectory()
{
    std::string dir;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run == '/') {
        dir = std::string(run) + "/starsail";
    } else {
        const char* t = std::getenv("TMPDIR");
        std::string base = (t && *t == '/') ? std::string(t) : std::string("/tmp");
        dir = base + "/starsail-" + std::to_string(::getuid());
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseError(ErrorForErrno(errno));
    struct stat st;
    // Someone else's directory or a link in a shared /tmp must never receive our files.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        RaiseError(err::PathFileAccess, "临时目录不安全: " + dir);
    if ((st.st_mode & 0077) != 0) ::chmod(dir.c_str(), 0700);
    return dir + "/";
}

}  // namespace starsail
