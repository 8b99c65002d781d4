// Running a helper program to its end (gsettings, systemctl): posix_spawn with an argument
// vector, no shell, standard input from /dev/null, its standard output taken, its errors dropped.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace starsail {

// The program's standard output when it ran and exited with 0; nothing otherwise (not found,
// failed, or still running after timeoutMs, when it is killed).
std::optional<std::string> RunProgram(const std::vector<std::string>& argv, int timeoutMs = 10000);

}  // namespace starsail
