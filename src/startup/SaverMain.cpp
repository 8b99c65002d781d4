/*
 * Turns the saver's own path and command line into start-up values and runs the mode they call
 * for. PrepareStartup stores the values in ctx.start and must come before SaverMain, which looks
 * at the extension first, for the install dialog, and then lets DispatchTarget choose. The window
 * functions work on the same ctx, and their results become the exit status.
 */
#include "startup/SaverMain.h"

#include <cctype>
#include <cstdio>

#include "config/FrmSet.h"
#include "install/Install.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "player/FrmPb.h"
#include "preview/FrmPreview.h"
#include "startup/FrmInfo.h"

namespace starsail {

const char* ModeName(SaverMode m)
{
    switch (m) {
    case SaverMode::Install: return "install";
    case SaverMode::Play: return "play";
    case SaverMode::Settings: return "settings";
    case SaverMode::Preview: return "preview";
    case SaverMode::Password: return "password";
    case SaverMode::Uninstall: return "uninstall";
    }
    return "play";
}

void SplitSaverName(const std::string& ownPath, std::string& baseName, std::string& extension)
{
    // Windows paths may reach us in a command line; both separators end a directory part.
    std::string f = ownPath;
    // Each pass cuts through the first separator left, so "/a\b.scr" ends as "b.scr".
    for (;;) {
        auto p = f.find_first_of("/\\");
        if (p == std::string::npos) break;
        f = f.substr(p + 1);
    }
    auto dot = f.rfind('.');
    // A file named just "exe" therefore has the extension "exe" and counts as an installer.
    if (dot == std::string::npos) {
        baseName = f;
        extension = f;
        return;
    }
    // The last dot decides: "a.b.scrx" gives the base name "a.b" and the extension "scr".
    extension = f.substr(dot + 1, 3);
    baseName = f.substr(0, dot);
}

uint64_t HandleFromCommandLine(const std::string& commandLine)
{
    // This also guards the substr(2) calls below, which throw on a text shorter than two
    // characters.
    if (commandLine.size() <= 2) return 0;
    // X11 window ids are usually written in hexadecimal, as xwininfo prints them.
    std::string_view rest = std::string_view(commandLine).substr(2);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    // A hexadecimal digit must follow the "0x"; otherwise the text goes to the decimal branch.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
        std::isxdigit((unsigned char)rest[2])) {
        uint64_t id = 0;
        for (size_t i = 2; i < rest.size() && std::isxdigit((unsigned char)rest[i]); ++i) {
            // A set bit among the top four would be lost by the next multiplication by 16, so
            // sixteen digits fit and a seventeenth gives 0 unless zeros lead.
            if (id >> 60) return 0;  // more than 64 bits: no window has that id
            const char c = rest[i];
            // Setting bit 0x20 makes the letter lower case, so 'A' and 'a' both give 10.
            id = id * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return id;
    }
    double v = LeadingNumber(std::string_view(commandLine).substr(2));
    v = NearestReal(v);
    // The limit is the largest double below 2^64; converting anything larger to uint64_t is
    // undefined. The negated test also turns NaN into 0.
    if (!(v > 0) || v > 18446744073709549568.0) return 0;
    return uint64_t(v);
}

SaverMode DispatchTarget(const StartupValues& start)
{
    const std::string& cmd = start.CommandLine;
    std::string upperPath = ToUpperAscii(start.OwnPath);
    // Tests the end of the path, not Extension; with any argument present the switch decides
    // instead.
    if (cmd.empty() && upperPath.size() >= 3 && upperPath.compare(upperPath.size() - 3, 3, "SCR") == 0)
        return SaverMode::Settings;
    // Only two characters count, so "/c:1234" means settings, while "-s" or a leading space falls
    // through to play.
    std::string s = ToUpperAscii(cmd.substr(0, 2));
    if (s == "/S") return SaverMode::Play;
    if (s == "/C") return SaverMode::Settings;
    if (s == "/A") return SaverMode::Password;
    if (s == "/P") return SaverMode::Preview;
    if (s == "/U") return SaverMode::Uninstall;
    return SaverMode::Play;
}

void PrepareStartup(SaverContext& ctx, const std::string& ownPath, const std::string& commandLine)
{
    StartupValues& st = ctx.start;
    ctx.settings.PictureFit = "0";
    st.CountsPerTick = ctx.time.CountsPerTick;
    st.DrawDibOpen = true;
    st.PackageBase = 1916;
    st.OwnPath = AbsolutePath(ownPath);
    st.CommandLine = commandLine;
    // Needs OwnPath from above; the extension found here later decides whether SaverMain shows the
    // install dialog.
    SplitSaverName(st.OwnPath, st.BaseName, st.Extension);
    ctx.time.LetEventsRun();
    st.WorkDir = PrivateTempDirectory();
    // Only installing needs it on disk: a home that cannot hold it must not stop the other modes.
    try {
        st.SystemDir = SystemDirectory();
    } catch (const RunError&) {
        st.SystemDir = SystemDirectoryPath();
    }
    st.AppDir = DirectoryOf(st.OwnPath);
    // AppDir always ends in a slash, so a file name can be appended directly.
    if (st.AppDir.empty() || st.AppDir.back() != '/') st.AppDir += '/';
}

int SaverMain(SaverContext& ctx)
{
    StartupValues& st = ctx.start;
    // A daemon's hack only ever plays, whatever the saver is named.
    if (ToUpperAscii(st.Extension) == "EXE" && !ctx.options.hack) {
        RunFrmInfo(ctx);
        ctx.time.LetEventsRun();
        if (st.InstallChoice == 1) return InstallSaver(ctx);
        // Cancel ends with status 0; choice 2 goes on to the normal dispatch, so an ".exe" run
        // with "/c" still opens the settings.
        if (st.InstallChoice != 2) return 0;
    }
    st.ExportNaming = false;
    ctx.settings.ExportForbidden = "0";
    ctx.time.LetEventsRun();
    switch (DispatchTarget(st)) {
    case SaverMode::Settings: return RunFrmSet(ctx, false);
    case SaverMode::Play: return RunFrmPb(ctx);
    case SaverMode::Password:
        // Linux has no saver password service: the change request has nothing to do.
        st.ParentWindow = HandleFromCommandLine(st.CommandLine);
        return 0;
    case SaverMode::Preview: st.ParentWindow = HandleFromCommandLine(st.CommandLine); return RunFrmPreview(ctx);
    case SaverMode::Uninstall: return RunFrmSet(ctx, true);
    // DispatchTarget never returns Install; the case only completes the switch.
    case SaverMode::Install: break;
    }
    return RunFrmPb(ctx);
}

}  // namespace starsail
