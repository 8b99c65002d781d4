// Starting another program. Always posix_spawn with an argument vector: no shell ever reads a
// command string, so a path with blanks, quotes or semicolons stays one argument.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace starsail {

// Starts argv[0] (a full path) with the whole vector as its arguments, in a session of its own so
// that it outlives the program and its terminal. Does not wait. Error 53 when it cannot be started.
void SpawnProgram(const std::vector<std::string>& argv);

// Tests take the vector here instead of starting anything; an empty hook starts programs again.
using SpawnHook = std::function<void(const std::vector<std::string>& argv)>;
void SetSpawnHook(SpawnHook hook);

}  // namespace starsail
