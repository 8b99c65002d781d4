#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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
    case ENOSPC:
    case EDQUOT: return err::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return err::PermissionDenied;
    default: return err::PathFileAccess;
    }
}

[[noreturn]] void RaisePathError(int e, const std::string& what, const std::string& path)
{
    RaiseError(ErrorForErrno(e), what + " " + path + "：" + std::strerror(e));
}

// Creates a directory and its parents as needed, each new one with exactly mode whatever the
// umask (a umask of 000 must not leave our folders open to everyone). An existing one (or a link
// to one: the user may keep it elsewhere) is used as it is, its permissions left alone.
std::string EnsureDir(std::string dir, mode_t mode = 0700)
{
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> missing;
    struct stat st;
    for (std::string d = dir; !d.empty() && ::stat(d.c_str(), &st) != 0 && errno == ENOENT;) {
        missing.push_back(d);
        const size_t slash = d.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        d.resize(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) == 0) {
            if (::chmod(it->c_str(), mode) != 0) RaisePathError(errno, "无法创建文件夹", *it);
        } else if (errno != EEXIST) {
            RaisePathError(errno, "无法创建文件夹", *it);
        }
    }
    if (::stat(dir.c_str(), &st) != 0) RaisePathError(errno, "无法创建文件夹", dir);
    if (!S_ISDIR(st.st_mode)) RaisePathError(ENOTDIR, "无法创建文件夹", dir);
    dir += '/';
    return dir;
}

}  // namespace

std::string HomeDirectory()
{
    const char* h = std::getenv("HOME");
    if (h && *h == '/') return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    RaiseError(err::PathNotFound,
               "找不到用户的主文件夹：HOME 未设置，用户 " + std::to_string(::getuid()) + " 也没有登记主文件夹");
}

namespace {
// dir made (0700) or found as a real directory of ours, not a link, with no access for others.
// Nothing when it cannot be had; why goes into reason.
std::optional<std::string> PrivateDir(const std::string& dir, std::string& reason)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int e = errno;
        reason = dir + "：" + std::strerror(e);
        return std::nullopt;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        reason = dir + "：" + (e == ELOOP || e == ENOTDIR ? std::string("不是文件夹（或是链接）") : std::strerror(e));
        return std::nullopt;
    }
    struct stat st;
    bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid();
    if (ours && (st.st_mode & 0077) != 0) ours = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ours) {
        reason = dir + "：不属于当前用户";
        return std::nullopt;
    }
    return dir + "/";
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

int ReadRest(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        out.append(buf, size_t(r));
    }
}

std::string ReadRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaisePathError(errno, "无法读取", path);
    std::string out;
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) != 0) {
        e = errno;
    } else if (!S_ISREG(st.st_mode)) {
        e = EINVAL;
    } else {
        e = ReadRest(fd, out);
    }
    ::close(fd);
    if (e == EINVAL) RaiseError(err::PathFileAccess, "不是普通文件：" + path);
    if (e != 0) RaisePathError(e, "无法读取", path);
    return out;
}

namespace {
void WriteAllTo(int fd, std::string_view bytes, const std::string& path)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) RaisePathError(w < 0 ? errno : ENOSPC, "无法写入", path);
        done += size_t(w);
    }
}
}  // namespace

void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    // Never through a link, and a FIFO of that name fails instead of waiting for a reader.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) RaiseError(ErrorForErrno(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        RaiseError(err::PathFileAccess, "不是普通文件：" + path);
    }
    try {
        if (::ftruncate(fd, 0) != 0) RaisePathError(errno, "无法写入", path);
        WriteAllTo(fd, bytes, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) RaiseError(ErrorForErrno(errno));
}

PendingFile::PendingFile(const std::string& path, mode_t mode) : path_(path)
{
    // A short name: a file name near the 255-byte limit must not fail for its temporary name.
    tmp_ = DirectoryOf(path) + "." + FileNameOf(path).substr(0, 32) + ".tmp-XXXXXX";
    // mkostemp creates a name that did not exist (O_EXCL): no link, FIFO or file of anyone's is used.
    fd_ = ::mkostemp(tmp_.data(), O_CLOEXEC);
    if (fd_ < 0) RaisePathError(errno, "无法创建", path);
    if (::fchmod(fd_, mode) != 0) {
        const int e = errno;
        Abandon();
        RaisePathError(e, "无法创建", path);
    }
}

PendingFile::~PendingFile() { Abandon(); }

void PendingFile::Abandon()
{
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty() && !committed_) ::unlink(tmp_.c_str());
    fd_ = -1;
}

void PendingFile::Write(std::string_view bytes)
{
    try {
        WriteAllTo(fd_, bytes, path_);
    } catch (...) {
        Abandon();
        throw;
    }
}

void PendingFile::Commit(bool durable)
{
    auto fail = [&](int e) {
        Abandon();
        RaisePathError(e, "无法写入", path_);
    };
    if (durable && ::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) fail(errno);
    committed_ = true;
    if (durable) {
        // The rename itself reaches the disk with its directory.
        const std::string dir = DirectoryOf(path_).empty() ? std::string(".") : DirectoryOf(path_);
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) RaisePathError(errno, "无法同步文件夹", dir);
        const int synced = ::fsync(dirFd);
        const int e = errno;
        ::close(dirFd);
        if (synced != 0 && e != EINVAL) RaisePathError(e, "无法同步文件夹", dir);
    }
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes)
{
    PendingFile file(path);
    file.Write(bytes);
    file.Commit();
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

std::string SystemDirectoryPath()
{
    const char* x = std::getenv("XDG_DATA_HOME");
    std::string base = (x && *x == '/') ? std::string(x) : HomeDirectory() + "/.local/share";
    return base + "/starsail/";
}

std::string SystemDirectory() { return EnsureDir(SystemDirectoryPath()); }

std::string ConfigDirectory()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    std::string base = (x && *x == '/') ? std::string(x) : HomeDirectory() + "/.config";
    return EnsureDir(base + "/starsail");
}

std::string PrivateTempDirectory()
{
    // Someone else's directory or a link in a shared /tmp must never receive our files; a runtime
    // directory that is gone (a stale XDG_RUNTIME_DIR) gives way to the private one in TMPDIR.
    std::string reasons;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run == '/') {
        if (auto dir = PrivateDir(std::string(run) + "/starsail", reasons)) return *dir;
        reasons += "；";
    }
    const char* t = std::getenv("TMPDIR");
    const std::string base = (t && *t == '/') ? std::string(t) : std::string("/tmp");
    std::string reason;
    if (auto dir = PrivateDir(base + "/starsail-" + std::to_string(::getuid()), reason)) return *dir;
    RaiseError(err::PathFileAccess, "没有可用的私有临时文件夹：" + reasons + reason);
}

}  // namespace starsail
