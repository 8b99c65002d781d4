// Test entry: a QApplication on the offscreen platform (fonts and text need it), silent audio.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>
#include <QThreadPool>
#include "platform/MediaModule.h"
#include "platform/SanitizerDefaults.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The music decoders are built beside the programs, not beside the tests.
    starsail::SetMediaModuleDirectory(STARSAIL_BINARY_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Tasks still running in Qt's shared pool (a preview being written, dates being read) finish
    // while the application object lives, so nothing of theirs is torn down half-way at exit.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
