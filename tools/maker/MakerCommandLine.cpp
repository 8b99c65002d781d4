/*
 * Turns the maker's arguments into one action with an optional path, and holds the help text.
 */
#include "MakerCommandLine.h"

#include "platform/Translations.h"

namespace starsail::maker {

// Arguments are taken in order and the first help, version or error ends the parse, so an unknown
// option ahead of --help gives Usage.
MakerCommand ParseMakerCommandLine(const std::vector<std::string>& args)
{
    MakerCommand cmd;
    bool optionsEnded = false;
    for (const std::string& a : args) {
        // Later arguments are paths even with a leading dash: "--" then "-a.scr" opens "-a.scr".
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (a == "--help" || a == "-h")) {
            return {MakerCommand::Help, "", ""};
        } else if (!optionsEnded && a == "--version") {
            // The size test lets a lone "-" through as a path.
            return {MakerCommand::Version, "", ""};
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            // The error text carries the option as typed, for the caller to show.
            return {MakerCommand::Usage, "",
                    TrFill("starsail-maker", QT_TRANSLATE_NOOP("starsail-maker", "unknown option %1"), a)};
        } else if (cmd.path.empty()) {
            cmd.path = a;
        } else {
            return {MakerCommand::Usage, "",
                    TrStd("starsail-maker", "only one saver, project or folder can be opened")};
        }
    }
    return cmd;
}

std::string MakerUsage()
{
    return TrStd("starsail-maker",
                 "Usage: starsail-maker [--help] [--version] [--] [SAVER | PROJECT.starsail.json | FOLDER]\n"
                 "Opens the window that makes a screen saver from photos and music.\n"
                 "SAVER opens a saver file (.scr or .exe, also one made on Windows) to edit;\n"
                 "PROJECT.starsail.json reopens saved work; FOLDER adds its pictures.\n"
                 "  --help     show this help and exit\n"
                 "  --version  show the version and exit\n"
                 "The window needs a display (X11 or Wayland).\n");
}

}  // namespace starsail::maker
