#include "install/Install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <QCoreApplication>

#include "install/CurrentSaver.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/RunError.h"
#include "platform/Spawn.h"
#include "platform/Translations.h"
#include "platform/UninstallRegistry.h"

namespace starsail {

namespace {
void LetEventsRun() { QCoreApplication::processEvents(); }

void ShowRunError(const RunError& e)
{
    ShowMessageBox("程序遇到错误，错误号： " + std::to_string(e.Number()) + "\r" + e.Description(), "错误",
                   BoxButtons::Ok, BoxIcon::Critical);
}

// The installed copy: our own launcher in the launcher region, then the saver's bytes from the
// uninstaller region on (records and payload unchanged). The copy is executable, so the launcher
// that came with the file, a Windows program or anything crafted, never gets to run. Written under
// a temporary name first, so that a failed copy never leaves a truncated saver behind.
void CopyInstalledSaver(const std::string& from, const std::string& to)
{
    const auto source = FindNoCase(from);
    if (!source) RaiseError(err::FileNotFound, "找不到屏幕保护文件：" + from);
    const int in = ::open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) RaiseError(err::PathFileAccess, "无法读取屏幕保护文件 " + *source + "：" + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        RaiseError(err::PathFileAccess, "屏幕保护文件不是普通文件：" + *source);
    PendingFile out(to, 0755);
    out.Write(std::string_view(LinuxStub()).substr(0, size_t(kUninstallerOffset)));
    std::string chunk(size_t(1) << 20, '\0');
    for (off_t pos = off_t(kUninstallerOffset);;) {
        const ssize_t r = ::pread(in, chunk.data(), chunk.size(), pos);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) RaiseError(err::DeviceIo, "无法读取屏幕保护文件 " + *source + "：" + std::strerror(errno));
        if (r == 0) break;
        out.Write(std::string_view(chunk.data(), size_t(r)));
        pos += r;
    }
    out.Commit();
}

bool UnderUninstallSwitch(const SaverContext& ctx) { return ToUpperAscii(ctx.start.CommandLine.substr(0, 2)) == "/U"; }
}  // namespace

void CloseDisplayProperties() {}

void AddUninstallEntry(const std::string& dir, const std::string& file)
{
    const std::string key = kUninstallKeyPrefix + file;
    try {
        SetRegistryValue(key, "DisplayName", file);
        SetRegistryValue(key, "UninstallString", dir + file + " /U");
    } catch (const std::exception& e) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "the uninstall entry was not written: %1"), e.what())
                .c_str());
    }
}

int InstallSaver(SaverContext& ctx)
{
    const StartupValues& st = ctx.start;
    const std::string target = st.SystemDir + st.BaseName;
    try {
        SystemDirectory();
        if (FileExists(target + ".scr")) {
            BoxAnswer replace = ShowMessageBox("屏幕保护 " + st.BaseName + " 已经存在！\r要替换吗？", "注意",
                                               BoxButtons::YesNo, BoxIcon::Warning, BoxAnswer::No);
            if (replace != BoxAnswer::Yes) return 0;
            CloseDisplayProperties();
            // Every spelling of the name goes ("Sea.scr" and "SEA.SCR" are one file on Windows);
            // a name that cannot be deleted raises instead of looping.
            while (FileExists(target + ".scr")) {
                DeleteFileNoCase(target + ".scr");
                LetEventsRun();
            }
            if (FileExists(target + ".set")) DeleteFileNoCase(target + ".set");
        }
        const std::string installed = target + ".Scr";
        CopyInstalledSaver(st.OwnPath, installed);
        AddUninstallEntry(st.SystemDir, st.BaseName + ".SCR");
        // Instead of the Display Properties page: the desktop's daemon gets it as its saver.
        const std::string current =
            MakeCurrentSaver(installed, st.BaseName, kUninstallKeyPrefix + st.BaseName + ".SCR");
        CloseDisplayProperties();
        LetEventsRun();
        // There is no Display Properties page to open on the new saver: say where it went instead.
        std::printf("%s\n", installed.c_str());
        std::fflush(stdout);
        ShowMessageBox("屏幕保护 " + st.BaseName + " 已经安装到：\r" + installed + "\r" + current,
                       "星帆图片屏幕保护安装程序", BoxButtons::Ok, BoxIcon::Information);
        LetEventsRun();
        ReleaseResources(ctx);
        return 0;
    } catch (const RunError& e) {
        ShowRunError(e);
        ReleaseResources(ctx);
        return 1;
    }
}

std::string WriteUninstaller(SaverContext& ctx)
{
    std::string path = ctx.start.WorkDir + kUninstallerName;
    if (FileExists(path)) DeleteFileNoCase(path);
    LetEventsRun();
    // The uninstaller region of a saver from Windows is a Windows program, and /bin/sh must never
    // run bytes that came with a saver file: the uninstaller written is always our own script,
    // the same bytes a saver made here carries in that region.
    const std::string script = LinuxStub().substr(size_t(kUninstallerOffset), size_t(kUninstallerSize));
    WriteWholeFile(path, script);
    return path;
}

bool IsInstalledCopy(const StartupValues& st)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(DirectoryOf(st.OwnPath), st.SystemDir, ec);
    return same && !ec;
}

namespace {
void DeleteQuietly(const std::string& path)
{
    try {
        if (FileExists(path)) DeleteFileNoCase(path);
    } catch (const RunError&) {
        // File deletions report nothing here.
    }
}
}  // namespace

UninstallOutcome UninstallSaver(SaverContext& ctx)
{
    const StartupValues& st = ctx.start;
    const bool underSwitch = UnderUninstallSwitch(ctx);
    // Only an installed copy is ever deleted. A saver elsewhere may be the user's only copy of the
    // show: uninstalling it removes its installed namesake and leaves the file where it is.
    const bool installed = IsInstalledCopy(st);
    const std::optional<std::string> namesake =
        installed ? std::nullopt : FindNoCase(st.SystemDir + st.BaseName + ".scr");
    std::string question = "你决定要卸载" + st.BaseName + "屏幕保护吗？";
    if (!installed) {
        question += namesake ? "\r将删除已安装的 " + *namesake + "，这个文件本身会保留：\r" + st.OwnPath
                             : "\r没有已安装的 " + st.BaseName + " 屏幕保护，只删除它的设置；这个文件本身会保留：\r" +
                                   st.OwnPath;
    }
    BoxAnswer answer = ShowMessageBox(question, "注意", BoxButtons::YesNo, BoxIcon::Question, BoxAnswer::No);
    if (answer != BoxAnswer::Yes) {
        if (!underSwitch) return UninstallOutcome::Stay;
        ReleaseResources(ctx);
        return UninstallOutcome::End;
    }
    if (underSwitch) CloseDisplayProperties();
    // The settings beside the saver, and those kept in the config folder for a saver whose folder
    // cannot be written.
    for (const std::string& set : {st.AppDir + st.BaseName + ".set", ctx.SettingsSavePath()}) DeleteQuietly(set);
    // No Display Properties list holds the saver's row on Linux; the daemon's list does, by the
    // installed copy's path.
    ForgetCurrentSaver(installed ? st.OwnPath : namesake.value_or(st.OwnPath),
                       kUninstallKeyPrefix + st.BaseName + ".SCR");
    LetEventsRun();
    try {
        DeleteRegistryKey(kUninstallKeyPrefix + st.BaseName + ".SCR");
    } catch (const std::exception& e) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "the uninstall entry was not removed: %1"), e.what())
                .c_str());
    }
    LetEventsRun();
    std::string uninstaller;
    try {
        if (!installed) {
            if (namesake) {
                DeleteQuietly(st.SystemDir + st.BaseName + ".set");
                DeleteFileNoCase(*namesake);
            }
            LetEventsRun();
            ShowMessageBox("屏幕保护 " + st.BaseName + " 已经卸载。\r这个文件仍然保留在：\r" + st.OwnPath,
                           "星帆图片屏幕保护安装程序", BoxButtons::Ok, BoxIcon::Information);
        } else {
            uninstaller = WriteUninstaller(ctx);
            // The saver's real name on disk (the entry may spell it "Sea.SCR" for "Sea.Scr"), as
            // one argument of its own.
            const std::string saver = FindNoCase(st.OwnPath).value_or(st.OwnPath);
            SpawnProgram({"/bin/sh", uninstaller, saver});
        }
    } catch (const RunError& e) {
        // Nothing of ours stays in the temporary directory: the script removes itself once it ran.
        if (!uninstaller.empty()) ::unlink(uninstaller.c_str());
        ShowRunError(e);
        ReleaseResources(ctx);
        return UninstallOutcome::Failed;
    }
    LetEventsRun();
    ReleaseResources(ctx);
    return UninstallOutcome::End;
}

}  // namespace starsail
