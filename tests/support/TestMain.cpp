// Test entry: a QApplication on the offscreen platform (fonts and text need it), silent audio.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>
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
    return RUN_ALL_TESTS();
}
