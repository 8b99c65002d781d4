// This player's extraction directory (its own, locked while it plays), the removal of those that
// players left behind, and the removal of a directory tree without following links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "package/PictureParts.h"
#include "platform/Files.h"

namespace starsail {

using pictures::ErrorForErrno;
using pictures::Fd;

namespace {

constexpr int kMaxTreeDepth = 64;

// Removes the entries of the open directory dirFd, then nothing else: the caller removes the
// directory itself. Links are never followed.
void RemoveContents(SaverContext& ctx, int dirFd, int depth)
{
    if (depth > kMaxTreeDepth) RaiseError(err::PathFileAccess);
    std::vector<std::string> names;
    {
        int listFd = ::dup(dirFd);
        if (listFd < 0) RaiseError(err::PathFileAccess);
        DIR* d = ::fdopendir(listFd);
        if (!d) {
            ::close(listFd);
            RaiseError(err::PathFileAccess);
        }
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            RaiseError(err::PathFileAccess);
        }
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0) {
                // A directory we may not read: clear its attributes as far as they are ours.
                ::fchmodat(dirFd, name.c_str(), 0700, 0);
                sub.fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub.fd < 0) RaiseError(err::PathFileAccess);
            }
            ::fchmod(sub.fd, 0700);
            RemoveContents(ctx, sub.fd, depth + 1);
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) RaiseError(err::PathFileAccess);
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            RaiseError(err::PathFileAccess);
        }
        ctx.time.LetEventsRun();
    }
}

constexpr std::string_view kExtractPrefix = "play-";

// The process number in an extraction directory's name, 0 for a name of another kind.
pid_t ExtractDirOwner(const std::string& name)
{
    if (name.compare(0, kExtractPrefix.size(), kExtractPrefix) != 0) return 0;
    const size_t dash = name.find('-', kExtractPrefix.size());
    if (dash == std::string::npos || dash == kExtractPrefix.size() || dash - kExtractPrefix.size() > 9) return 0;
    long pid = 0;
    for (size_t i = kExtractPrefix.size(); i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid_t(pid);
}

// A directory left by a player that ended without its clean-up: its process is gone and nobody
// holds its lock (a process number seen from another namespace still holds the lock).
void RemoveStaleExtractDirs(SaverContext& ctx, const std::string& base)
{
    std::vector<std::string> stale;
    if (DIR* d = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = ExtractDirOwner(e->d_name);
            if (pid <= 0 || pid == ::getpid()) continue;
            if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
            stale.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    for (const std::string& name : stale) {
        const std::string path = base + name;
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0 || ::flock(dir.fd, LOCK_EX | LOCK_NB) != 0) continue;
        try {
            RemoveDirectoryTree(ctx, path);
        } catch (const RunError&) {
            // Someone else's leftovers must not stop this show.
        }
    }
}
}  // namespace

void MakeExtractDir(SaverContext& ctx)
{
    std::string base = ctx.start.WorkDir;
    if (!base.empty() && base.back() != '/') base += '/';
    RemoveStaleExtractDirs(ctx, base);
    std::string path = base + std::string(kExtractPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(path.data())) RaiseError(ErrorForErrno(errno), "无法创建临时目录: " + base);
    const int lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        ::rmdir(path.c_str());
        RaiseError(err::PathFileAccess, "无法创建临时目录: " + path);
    }
    ReleaseExtractDir(ctx);
    ctx.start.WorkDirLock = lock;
    ctx.start.WorkDir = path + "/";
}

void ReleaseExtractDir(SaverContext& ctx)
{
    if (ctx.start.WorkDirLock >= 0) ::close(ctx.start.WorkDirLock);
    ctx.start.WorkDirLock = -1;
}

void RemoveDirectoryTree(SaverContext& ctx, const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) RaiseError(err::PathNotFound);
    if (!S_ISDIR(st.st_mode)) {
        // A link (or a file) where a directory was expected: remove it, never what it points to.
        if (::unlink(path.c_str()) != 0) RaiseError(err::PathFileAccess);
        return;
    }
    {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0) RaiseError(err::PathFileAccess);
        RemoveContents(ctx, dir.fd, 0);
    }
    ctx.time.LetEventsRun();
    if (::rmdir(path.c_str()) != 0) RaiseError(err::PathFileAccess);
}

}  // namespace starsail
