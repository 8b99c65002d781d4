/*
 * Plays the show through FrmPb and encodes its frames and music into a temporary file, which is
 * renamed to the requested name only after everything has succeeded. The frame sink drives the
 * work: for each frame it first advances the sound to that frame's time, then pushes the picture,
 * while the music callbacks switch tracks in between. The callbacks share the writer, the sound
 * track and one failure string; the first failure fills that string and asks the show to stop. A
 * failure or a stop signal removes the temporary file.
 */
#include "video/VideoExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/AudioDecoder.h"
#include "platform/StopSignal.h"
#include "platform/Translations.h"

#include "player/FrmPb.h"
#include "surfaces/Parallel.h"
#include "surfaces/Stage.h"
#include "video/Mp4Writer.h"
#include "video/SoundTrack.h"
#include "video/Yuv.h"

namespace starsail {

namespace {
// A hidden name in FILE's folder, so the rename at the end stays on one file system.
std::string TemporaryBeside(const std::string& file, int& fd)
{
    // "videos/a.mp4" gives the folder "videos/"; a bare "a.mp4" gives an empty one, so the file
    // lands in the current directory.
    const auto slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    std::string name = dir + ".starsail-video-XXXXXX";
    // mkostemp replaces the X's inside name itself and creates the file; the open descriptor goes
    // to the caller, who must close it.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    return fd >= 0 ? name : std::string();
}

// The stage composed a few rows at a time, each band of rows on a core of its own, straight into
// the frame's planes: no screen-sized copy of the pixels.
void DrawYuv(const Stage& stage, uint8_t* const planes[3], const int strides[3])
{
    // Work is shared out in pairs of rows because two pixel rows share one chroma row: no two
    // bands then write the same one.
    const int W = stage.Width(), pairs = stage.Height() / 2;
    constexpr int kPairs = 8;  // rows of a step: 256 KB of pixels at 4K
    ParallelBands(pairs, kPairs, [&](int begin, int end) {
        std::vector<uint32_t> rows(size_t(W) * 2 * kPairs);
        for (int pair = begin; pair < end; pair += kPairs) {
            // Pair 536 of 540 starts at row 1072 and has only 4 pairs left, so h is 8. The offset
            // of -y0 brings row y0 to the top of the small buffer.
            const int y0 = 2 * pair, h = 2 * std::min(kPairs, end - pair);
            stage.ComposeRegion(rows.data(), W, W, h, QRegion(0, y0, W, h), QPoint(0, -y0));
            // V is stepped by strides[2] here but by strides[1] inside the conversion, so both
            // chroma strides must be equal.
            ConvertToYuv420(rows.data(), W, W, h, planes[0] + ptrdiff_t(y0) * strides[0], strides[0],
                            planes[1] + ptrdiff_t(pair) * strides[1], planes[2] + ptrdiff_t(pair) * strides[2],
                            strides[1]);
        }
    });
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

// What a terminal shows while the video is made: show time rendered, speed, time left.
class Progress {
public:
    Progress(bool forProgram, double total) : program_(forProgram), terminal_(::isatty(2) != 0), total_(total) {}
    void Update(double shown, double fraction, bool force = false)
    {
        const auto now = std::chrono::steady_clock::now();
        // Frames can come much faster than anyone reads, so output is limited to four times a
        // second unless forced.
        if (!force && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double real = std::chrono::duration<double>(now - start_).count();
        if (program_) {
            std::printf("progress %.3f %.4f\n", shown, std::clamp(fraction, 0.0, 1.0));
            // Standard output to a pipe is buffered; without the flush the reading program would
            // get its lines late.
            std::fflush(stdout);
        }
        if (!terminal_) return;
        std::string line =
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1 s of show time rendered"), Seconds(shown));
        if (real > 0.2 && shown > 0) {
            line += TrFill("starsail", QT_TRANSLATE_NOOP("starsail", ", %1x real time"), Seconds(shown / real));
            // The time left assumes a steady pace: 10 s spent at fraction 0.25 gives 10 / 0.25 -
            // 10 = 30 s. The lower bound also keeps the division away from zero.
            if (fraction > 0.01 && fraction < 1)
                line += TrFill("starsail", QT_TRANSLATE_NOOP("starsail", ", about %1 s left"),
                               Seconds(real / fraction - real));
        }
        // The carriage return rewrites the same line, and the escape sequence erases what a longer
        // earlier text left behind.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        shownLine_ = true;
    }
    void End()
    {
        if (shownLine_) std::fputc('\n', stderr);
        shownLine_ = false;
    }

private:
    bool program_, terminal_;
    [[maybe_unused]] double total_;  // kept for a share of the whole; nothing reads it yet
    bool shownLine_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};
}  // namespace

// Returns 2, before any file is created, when the target is the saver itself.
int RunVideoExport(SaverContext& ctx, const VideoRequest& request)
{
    const int W = ctx.options.screenWidth, H = ctx.options.screenHeight, fps = request.fps;
    // The rename at the end would put the video in the saver's place: the show would be lost.
    struct stat target {
    }, saver{};
    // Device and inode are compared rather than names, so a link or another spelling of the path
    // is caught too. A target that does not exist yet passes.
    if (::stat(request.file.c_str(), &target) == 0 && ::stat(ctx.start.OwnPath.c_str(), &saver) == 0 &&
        target.st_dev == saver.st_dev && target.st_ino == saver.st_ino) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1 is the saver itself: give the video another name"),
                   request.file)
                .c_str());
        return 2;
    }
    int fd = -1;
    const std::string temporary = TemporaryBeside(request.file, fd);
    if (temporary.empty()) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "cannot write %1: %2"), request.file, std::strerror(errno))
                .c_str());
        return 1;
    }
    // The finished file gets the mode any new file of the user's would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    ctx.options.seconds = request.seconds;
    ctx.options.onePass = request.seconds <= 0;
    // Rounded to the nearest frame: 2.5 s at 25 fps is 62.5 and becomes 63. Without a duration the
    // count sets no limit and onePass is on instead.
    const int64_t maxFrames = request.seconds > 0 ? int64_t(std::llround(request.seconds * fps)) : INT64_MAX;

    // Declared outside the block so that they outlive form, whose callbacks refer to them.
    std::unique_ptr<Mp4Writer> writer;
    std::unique_ptr<SoundTrack> sound;
    std::string failure;
    int shownPictures = 0;
    Progress progress(request.progress, request.seconds);
    {
        FrmPb form(ctx);
        EventPump& pump = form.Pump();
        auto fail = [&](const std::string& why) {
            if (failure.empty()) failure = why;
            ctx.time.StopRequested = true;
        };
        // The writer starts with the first frame, once the package has told whether there is music.
        pump.StartFrameSink(fps, maxFrames, [&](const Stage& screen, int64_t k, bool changed) {
            // The sink may be called again after a failure, before the show has stopped.
            if (!failure.empty()) return;
            try {
                if (!writer) {
                    writer = std::make_unique<Mp4Writer>(
                        Mp4Writer::Settings{temporary, W, H, fps, ctx.settings.MusicCount > 0});
                    sound = std::make_unique<SoundTrack>(*writer);
                }
            } catch (const std::runtime_error& e) {
                return fail(e.what());
            }
            // DrawYuv goes by the stage's size while the planes have the writer's, so a larger
            // stage would write outside them.
            if (screen.Width() != W || screen.Height() != H)
                return fail(TrStd("starsail", "the screen does not have the video's size"));
            // Frame 45 at 30 fps is tick 150000, or 1.5 s. If the sound fails, the frame is not
            // pushed; either way the writer holds the reason.
            if (!sound->AdvanceTo(k * 100000 / fps) ||
                !writer->PushFrame(k, changed, [&](uint8_t* const p[3], const int s[3]) { DrawYuv(screen, p, s); }))
                return fail(writer->Failure());
            // Frame k stays on screen until (k + 1) / fps, hence the one added.
            const double shown = double(k + 1) / fps;
            const int pictures = ctx.settings.PictureCount;
            const double fraction = request.seconds > 0 ? shown / request.seconds
                                    : pictures > 0      ? double(shownPictures) / pictures
                                                        : 0;
            progress.Update(shown, fraction);
        });
        form.trace = [&](const std::string& what, const std::string&) {
            if (what == "shown") ++shownPictures;
        };
        form.onMusicStart = [&](const std::string& file) {
            if (!sound) return;
            std::string why;
            // An extracted entry lies on disk without its name: its bytes tell what it is.
            auto track = AudioDecoder::Open(
                file, Mp4Writer::kAudioRate, Mp4Writer::kAudioChannels, &why,
                ctx.settings.Embedded() ? AudioDecoder::Probe::ContentOnly : AudioDecoder::Probe::NameAndContent);
            if (!track && IsMidiFile(file))
                why = TrStd("starsail", "MIDI music is not rendered into videos; the video is silent there");
            if (!track) std::fprintf(stderr, "starsail: %s: %s\n", file.c_str(), why.c_str());
            // A track that could not be opened is passed on as null: it still ends the previous
            // one and leaves silence.
            sound->Start(std::move(track), pump.ShowTicks());
        };
        form.onMusicStop = [&] {
            if (sound) sound->Stop(pump.ShowTicks());
        };
        const int status = form.Run();
        if (failure.empty() && status != 0 && !StopSignalNumber())
            failure = TrStd("starsail", "the show ended with an error");
        // Past this check, an empty failure without a stop signal means that both writer and sound
        // exist.
        if (failure.empty() && !StopSignalNumber() && !writer) failure = TrStd("starsail", "the show drew no frame");
        const int64_t frames = pump.SinkFrames();
        if (failure.empty() && !StopSignalNumber()) {
            progress.Update(double(frames) / fps, 1.0, true);
            // Rounded to the nearest sample: 3 frames at 29 fps make 144014 / 29 = 4966, where the
            // exact value is 4965.5.
            const int64_t endSample = (frames * Mp4Writer::kAudioRate + fps / 2) / fps;
            std::string why;
            // The sound goes first because it still pushes its held-back last second into the
            // writer, which then flushes.
            if (!sound->Finish(endSample) || !writer->Finish(&why)) failure = why.empty() ? writer->Failure() : why;
            // Where the time went, for the bench: converting on the show's thread, the writer's thread.
            if (failure.empty() && request.progress)
                std::printf("done %lld frames, %.3f s drawing, %.3f s encoding\n", static_cast<long long>(frames),
                            writer->DrawSeconds(), writer->EncodeSeconds());
        }
    }
    progress.End();
    // Closes the encoder before the file is removed or renamed. The sound track still refers to
    // the writer and must not be used from here on.
    writer.reset();
    if (StopSignalNumber() || !failure.empty()) {
        ::unlink(temporary.c_str());
        if (StopSignalNumber()) return SignalExitStatus(StopSignalNumber());
        std::fprintf(stderr, "starsail: %s: %s\n", request.file.c_str(), failure.c_str());
        return 1;
    }
    if (std::rename(temporary.c_str(), request.file.c_str()) != 0) {
        // Saved first, since unlink may change errno.
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "cannot write %1: %2"), request.file, why).c_str());
        return 1;
    }
    return 0;
}

}  // namespace starsail
