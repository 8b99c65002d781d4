// The maker's command line: starsail-maker [--help] [--version] [--] [SAVER | PROJECT.json | FOLDER].
#pragma once
#include <string>
#include <vector>

namespace starsail::maker {

struct MakerCommand {
    enum Action { Open, Help, Version, Usage } action = Open;
    std::string path;   // what to open; empty for an empty window
    std::string error;  // for Usage: what was wrong
};

// argv without the program name.
MakerCommand ParseMakerCommandLine(const std::vector<std::string>& args);
std::string MakerUsage();

}  // namespace starsail::maker
