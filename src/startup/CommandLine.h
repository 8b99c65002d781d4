// The command line: starsail [OPTIONS] SAVER [SWITCH [ARG]]. Our options may stand anywhere and
// "--" ends them; every other word after the saver is the command line Windows would have passed.
#pragma once
#include <string>
#include <vector>

namespace starsail {

struct ParsedCommandLine {
    bool help = false, version = false, info = false, virtualTime = false;
    std::string exportDir, recordDir;
    int screenW = 0, screenH = 0, frameEvery = 100;
    double seconds = 0;
    std::string saver;         // empty when none was given
    std::string commandLine;   // the saver's switch and its argument, joined by blanks
    std::string error;         // a usage error: it is printed with the usage, and the exit status is 2
};

// args without the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
// The help text in the locale's language.
std::string UsageText();
// Returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace starsail
