// The command line: starsail [OPTIONS] SAVER [SWITCH [ARG]]. Our options may stand anywhere and
// "--" ends them; every other word after the saver is the command line Windows would have passed.
// For screen-saver daemons: starsail --root [SAVER], --window-id ID [SAVER], --current [SWITCH].
#pragma once
#include <string>
#include <vector>

namespace starsail {

struct ParsedCommandLine {
    bool help = false, version = false, info = false, virtualTime = false;
    std::string exportDir, recordDir;
    int screenW = 0, screenH = 0, frameEvery = 100;
    double seconds = 0;
    std::string videoFile;  // --video FILE: the show rendered into an MP4
    int fps = 30;
    bool progress = false;    // --progress: machine-readable progress lines on standard output
    bool hack = false;        // --root or --window-id: play in a window the daemon gives
    bool current = false;     // --current: the saver the last install made current
    uint64_t hostWindow = 0;  // 0 is the root window
    std::string saver;        // empty when none was given (or with --current)
    std::string commandLine;  // the saver's switch and its argument, joined by blanks
    std::string error;        // a usage error: it is printed with the usage, and the exit status is 2
};

// args without the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
// The help text in the locale's language.
std::string UsageText();
// Returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace starsail
