// The application context: the start-up values, the run options, the settings, the time base and
// the picture decoder's state. Tests build a fresh one. A few pieces are process-wide instead,
// because what they stand for exists once per process:
// - the band pool (surfaces/Parallel.h): one set of worker threads sized to the machine's cores,
//   shared by every surface operation that runs in bands;
// - the shared-block registry (surfaces/SharedPixels.h): every memfd pixel block by address, so
//   that a presenter hears when a block it gave the X server is freed, whoever frees it;
// - the stop signal (platform/StopSignal.h): a signal handler has no context to reach;
// - the audio state and the mixer's music hook (platform/MediaPlayer.cpp): the sound library's
//   device and its callback are one per process;
// - the media modules (platform/MediaModule.h): a library mapped once stays mapped;
// - the message box responder and the spawn hook (platform/MessageBox.h, platform/Spawn.h): set
//   by tests only, to answer boxes and catch started programs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/TimeBase.h"
#include "show/DecodeState.h"
#include "show/SaverSettings.h"
#include "surfaces/PixelBuffer.h"

namespace starsail {

struct StartupValues {
    std::string OwnPath;  // the saver file, absolute
    std::string BaseName;
    // At most three characters after the last "." of the file name (the whole name without a
    // "."); "EXE" in any case offers to install.
    std::string Extension;
    std::string SystemDir;  // ends in "/"
    std::string AppDir;     // ends in "/"
    std::string WorkDir;    // ends in "/"; play mode replaces it by the extraction directory
    int WorkDirLock = -1;   // held on the extraction directory while it is in use
    int32_t PackageBase = 1916;
    int32_t CountsPerTick = 0;
    bool DrawDibOpen = false;
    int32_t InstallChoice = 0;  // 1 install, 2 run, 0 neither
    uint64_t ParentWindow = 0;
    bool ExportNaming = false;
    std::string CommandLine;  // what Windows would have passed: "/s", "/p 1234", …
};

// Options of our own that change how a mode runs (never read from the saver's command line).
struct RunOptions {
    int screenWidth = 0, screenHeight = 0;  // --screen WxH, when there is no display
    bool virtualTime = false;               // --virtual-time
    std::string recordDir;                  // --record DIR
    int frameEveryMs = 100;                 // --frame-every MS
    double seconds = 0;                     // --seconds N (0: no limit)
    bool onePass = false;                   // end after one pass over the pictures (a video)
    // Hack mode (--root, --window-id ID): the show plays inside a window that a daemon owns, with
    // its input and pointer left to it. hostWindow 0 is the root window.
    bool hack = false;
    uint64_t hostWindow = 0;
};

struct SaverContext {
    explicit SaverContext(bool manualClock = false);
    ~SaverContext();
    SaverContext(const SaverContext&) = delete;
    SaverContext& operator=(const SaverContext&) = delete;

    std::unique_ptr<Clock> clock;
    TimeBase time;
    StartupValues start;
    RunOptions options;
    SaverSettings settings;
    DecodeState decode;
    PixelBuffer sharedPixels;  // PixelBuffer and PixelHeader of the player and the preview

    // The settings file beside the saver.
    std::string SettingsFilePath() const { return start.AppDir + start.BaseName + ".Set"; }
    // Where the settings are saved: beside the saver when its folder can be written, else
    // $XDG_CONFIG_HOME/starsail/NAME.Set (a saver installed for everyone can still be configured).
    std::string SettingsSavePath() const;
    // The settings file to read: the one where they are saved, else the one beside the saver, else
    // the one in the config folder; empty when there is none.
    std::string SettingsReadPath() const;
};

// What a picture's composition reads of the context besides the decoder state and the shared
// buffer that it fills: the saver's path, extraction directory and command line (start), the run
// options and the settings. A composition on another thread works from a copy of exactly this, so
// a context value that the composition (or a picture load under it) comes to read belongs here.
struct CompositionInputs {
    StartupValues start;
    RunOptions options;
    SaverSettings settings;
};
// A copy of what the composition reads; the extraction directory's lock stays with ctx.
CompositionInputs CompositionInputsOf(const SaverContext& ctx);
// Puts the inputs into a context of a composition of its own (its decoder state stays its own).
void UseCompositionInputs(SaverContext& ctx, CompositionInputs inputs);

// Frees the shared buffers and lists in every mode.
void ReleaseResources(SaverContext& ctx);

}  // namespace starsail
