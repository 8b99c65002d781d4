#include "install/Install.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/RunError.h"
#include "platform/Spawn.h"
#include "platform/UninstallRegistry.h"

namespace starsail {

namespace {
void LetEventsRun() { QCoreApplication::processEvents(); }

void ShowRunError(const RunError& e)
{
    ShowMessageBox("程序遇到错误，错误号： " + std::to_string(e.Number()) + "\r" + e.Description(), "错误",
                   BoxButtons::Ok, BoxIcon::Critical);
}

int ErrorForCode(const std::error_code& ec)
{
    switch (ec.value()) {
    case ENOENT: return err::FileNotFound;
    case ENOSPC: case EDQUOT: return err::DiskFull;
    case EACCES: case EPERM: case EROFS: return err::PermissionDenied;
    default: return err::PathFileAccess;
    }
}

// Copies the saver file under a temporary name first, so that a failed copy never leaves a
// truncated saver behind, and makes it executable: its launcher stub runs it.
void CopyInstalledSaver(const std::string& from, const std::string& to)
{
    namespace fs = std::filesystem;
    const std::string tmp = to + ".tmp-" + std::to_string(::getpid());
    std::error_code ec;
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) ::chmod(tmp.c_str(), 0755);
    if (!ec) fs::rename(tmp, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        RaiseError(ErrorForCode(ec), "无法复制屏幕保护到 " + to + ": " + ec.message());
    }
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
        std::fprintf(stderr, "starsail: the uninstall entry was not written: %s\n", e.what());
    }
}

int InstallSaver(SaverContext& ctx)
{
    const StartupValues& st = ctx.start;
    const std::string target = st.SystemDir + st.BaseName;
    try {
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
        CloseDisplayProperties();
        LetEventsRun();
        // There is no Display Properties page to open on the new saver: say where it went instead.
        std::printf("%s\n", installed.c_str());
        std::fflush(stdout);
        ShowMessageBox("屏幕保护 " + st.BaseName + " 已经安装到：\r" + installed, "星帆图片屏幕保护安装程序",
                       BoxButtons::Ok, BoxIcon::Information);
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
    const std::string path = ctx.start.WorkDir + kUninstallerName;
    if (FileExists(path)) DeleteFileNoCase(path);
    LetEventsRun();
    // The uninstaller region of a saver from Windows is a Windows program, and /bin/sh must never
    // run bytes that came with a saver file: the uninstaller written is always our own script,
    // the same bytes a saver made here carries in that region.
    const std::string script = LinuxStub().substr(size_t(kUninstallerOffset), size_t(kUninstallerSize));
    WriteWholeFile(path, script);
    return path;
}

UninstallOutcome UninstallSaver(SaverContext& ctx)
{
    const StartupValues& st = ctx.start;
    const bool underSwitch = UnderUninstallSwitch(ctx);
    BoxAnswer answer = ShowMessageBox("你决定要卸载" + st.BaseName + "屏幕保护吗？", "注意", BoxButtons::YesNo,
                                      BoxIcon::Question, BoxAnswer::No);
    if (answer != BoxAnswer::Yes) {
        if (!underSwitch) return UninstallOutcome::Stay;
        ReleaseResources(ctx);
        return UninstallOutcome::End;
    }
    if (underSwitch) CloseDisplayProperties();
    try {
        if (FileExists(st.AppDir + st.BaseName + ".set")) DeleteFileNoCase(st.AppDir + st.BaseName + ".set");
    } catch (const RunError&) {
        // File deletions report nothing here.
    }
    // No Display Properties list holds the saver's row on Linux.
    LetEventsRun();
    try {
        DeleteRegistryKey(kUninstallKeyPrefix + st.BaseName + ".SCR");
    } catch (const std::exception&) {
        // Registry results are not checked.
    }
    LetEventsRun();
    try {
        const std::string uninstaller = WriteUninstaller(ctx);
        // The saver's real name on disk (the entry may spell it "Sea.SCR" for "Sea.Scr"), as one
        // argument of its own.
        const std::string saver = FindNoCase(st.OwnPath).value_or(st.OwnPath);
        SpawnProgram({"/bin/sh", uninstaller, saver});
    } catch (const RunError& e) {
        ShowRunError(e);
        ReleaseResources(ctx);
        return UninstallOutcome::Failed;
    }
    LetEventsRun();
    ReleaseResources(ctx);
    return UninstallOutcome::End;
}

}  // namespace starsail
