// starsail: the player and every other mode of a saver file, plus inspection and export.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "platform/RunError.h"
#include "platform/SanitizerDefaults.h"
#include "startup/CommandLine.h"

int main(int argc, char** argv)
{
    // Beyond a file size limit a write fails and is reported like a full disk; it never kills us.
    std::signal(SIGXFSZ, SIG_IGN);
    return starsail::RunCommandLine(argc, argv);
}
