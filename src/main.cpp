// starsail: the player and every other mode of a saver file, plus inspection and export.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "platform/RunError.h"
#include "startup/CommandLine.h"
#include "platform/SanitizerDefaults.h"

int main(int argc, char** argv)
{
    return starsail::RunCommandLine(argc, argv);
}
