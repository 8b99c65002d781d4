#pragma once

namespace starsail {
// starsail [OPTIONS] SAVER [SWITCH [ARG]]; returns the exit status.
int RunCommandLine(int argc, char** argv);
}  // namespace starsail
