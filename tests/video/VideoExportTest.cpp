// `starsail --video`: the built player writes tiny MP4s, which ffprobe and ffmpeg read back.
#include <signal.h>
#include <sys/resource.h>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "package/Writer.h"
#include "platform/Files.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {
namespace fs = std::filesystem;

using Outcome = test::ProgramRun;

// fileLimit > 0: writes past that many bytes fail, as on a full disk.
Outcome Run(const QString& program, const QStringList& args, uint64_t fileLimit = 0)
{
    std::vector<std::string> words;
    for (const QString& a : args) words.push_back(a.toStdString());
    return test::RunProgram(program.toStdString(), words, "C", fileLimit);
}

// Runs the built program as a process of its own, so the tests judge it by exit status, error text
// and the files it leaves.
Outcome Player(const QStringList& args, uint64_t fileLimit = 0)
{
    return Run(STARSAIL_BINARY_DIR "/starsail", args, fileLimit);
}

// `command -v` is part of the shell, hence the detour through sh. The name is pasted into the
// command line, so pass plain tool names only.
bool Have(const char* tool) { return Run("sh", {"-c", QString("command -v ") + tool}).status == 0; }

// A file that cannot be opened reads as an empty string, not as a failure.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tone of `seconds` in the format ffmpeg gives the name's extension.
std::string Tone(const std::string& path, double seconds, const char* codec)
{
    Outcome o = Run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               QString("sine=frequency=440:duration=%1").arg(seconds), "-c:a", codec,
                               QString::fromStdString(path)});
    // ASSERT_* needs a function that returns void, so a failed ffmpeg is only recorded here and
    // the caller goes on with whatever bytes there are.
    EXPECT_EQ(o.status, 0) << o.err;
    return ReadAll(path);
}

// Peak signal-to-noise ratio of two pictures of one size, over R, G and B, in dB.
double Psnr(const QImage& a, const QImage& b)
{
    // Pictures of unlike size score 0, the worst mark. That covers a picture that did not load: it
    // is 0x0 and fails every "at least" check against a real one.
    if (a.size() != b.size()) return 0;
    // RGB32 makes each scan line an array of QRgb, which the casts below rely on whatever format
    // the PNG was decoded to.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const double dr = qRed(p[c]) - qRed(q[c]), dg = qGreen(p[c]) - qGreen(q[c]), db = qBlue(p[c]) - qBlue(q[c]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    // 99 stands for equal pictures, where the ratio would divide by zero. If every channel is off
    // by 4, mse is 16 and the result about 36.1 dB; off by 5 gives 25 and about 34.2 dB, just
    // under the 35 the tests ask for.
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Probe {
    QJsonArray streams;
    double duration = 0;
    // Gives the first stream of that type, or an empty object, whose fields read as empty strings
    // and zeros. The check for a silent video tests for that empty object.
    QJsonObject Stream(const char* type) const
    {
        for (const auto& s : streams)
            if (s.toObject()["codec_type"].toString() == type) return s.toObject();
        return {};
    }
};

Probe ProbeFile(const std::string& file)
{
    Outcome o = Run("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                                QString::fromStdString(file)});
    EXPECT_EQ(o.status, 0) << o.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
    return Probe{root["streams"].toArray(), root["format"].toObject()["duration"].toString().toDouble()};
}

// Frame n of the video, decoded by ffmpeg.
QImage VideoFrame(const std::string& video, int n, const std::string& dir)
{
    const std::string png = dir + "frame-" + std::to_string(n) + ".png";
    // Frames count from 0. The comma inside eq() is escaped because a bare one would end the
    // filter in ffmpeg's filter syntax.
    Outcome o = Run("ffmpeg", {"-loglevel", "error", "-y", "-i", QString::fromStdString(video), "-vf",
                               QString("select=eq(n\\,%1)").arg(n), "-vframes", "1", QString::fromStdString(png)});
    EXPECT_EQ(o.status, 0) << o.err;
    return QImage(QString::fromStdString(png));
}

// The decoded sound as 16-bit mono samples at 8 kHz.
std::vector<int16_t> Sound(const std::string& video)
{
    QProcess p;
    p.start("ffmpeg", {"-loglevel", "error", "-i", QString::fromStdString(video), "-vn", "-ac", "1", "-ar", "8000",
                       "-f", "s16le", "-"});
    // No status is checked here: if ffmpeg fails, the samples come out short or empty, and the
    // caller has to check their number.
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    // Halving drops an odd last byte. The bytes are then copied as they are, which fits the s16le
    // output on a little-endian machine. At 8000 samples a second, index 8000 is one second in.
    std::vector<int16_t> s(size_t(raw.size()) / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Loudness of samples from up to, but not including, to. The end is cut to the length of the
// sound, and an empty range gives 0.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Gives each test a directory of its own for the saver, the videos and the recorded frames.
class VideoExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first: the skip returns from SetUp, so home_ stays null and the test body does
        // not run.
        if (!Have("ffprobe") || !Have("ffmpeg")) GTEST_SKIP() << "ffmpeg and ffprobe are needed to read the videos";
        home_ = std::make_unique<test::TempHome>("video");
        // The trailing slash lets the tests form paths by appending a bare file name.
        dir_ = home_->Path("") + "/";
    }
    // Three pictures of different colours held `interval` seconds each, with `music` (tag) if given.
    std::string Saver(const std::string& music = {}, const std::string& tag = {})
    {
        PackSpec pack;
        // Colours far apart, so that a transition between two of them changes the screen strongly
        // enough for Psnr to tell its frames apart.
        const QRgb colours[] = {qRgb(220, 40, 40), qRgb(40, 200, 60), qRgb(40, 60, 220)};
        for (QRgb c : colours) {
            PackPicture picture;
            picture.file.bytes = test::PictureBytes(64, 48, c);
            picture.file.tag = "JPG";
            pack.pictures.push_back(picture);
        }
        // The limits on the frame count and the 1.5 s cut in the tests below are worked out from
        // this hold of two seconds.
        pack.intervalSeconds = "2";
        if (!music.empty()) pack.music.push_back(PackFile{"", music, tag});
        // The path is the same for each call, so a second call in one test writes over the first
        // saver's place.
        const std::string saver = dir_ + "Show.scr";
        WriteSaverFile(pack, saver);
        return saver;
    }
    // Looks only at direct entries of dir_, where the tests put their videos, for files named as
    // unfinished exports. Tests expect none after success, a stop or a failure.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find("starsail-video") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }
    std::unique_ptr<test::TempHome> home_;
    std::string dir_;
};

TEST_F(VideoExport, StreamsSizeRateAndLengthsAgree)
{
    // The tone lasts 10 s and the export 3 s, so the sound has to be cut to the picture's length
    // for the durations to agree.
    const std::string saver = Saver(Tone(dir_ + "tone.mp3", 10, "libmp3lame"), "MP3");
    const std::string video = dir_ + "show.mp4";
    Outcome o = Player({"--video", QString::fromStdString(video), "--screen", "320x240", "--fps", "25", "--seconds",
                        "3", QString::fromStdString(saver)});
    ASSERT_EQ(o.status, 0) << o.err;
    const Probe p = ProbeFile(video);
    const QJsonObject v = p.Stream("video"), a = p.Stream("audio");
    EXPECT_EQ(v["codec_name"].toString(), "h264");
    EXPECT_EQ(v["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);
    EXPECT_EQ(v["r_frame_rate"].toString(), "25/1");
    EXPECT_EQ(v["nb_read_frames"].toString(), "75") << "three seconds at 25 frames a second";
    EXPECT_EQ(a["codec_name"].toString(), "aac");
    EXPECT_EQ(a["sample_rate"].toString(), "48000");
    EXPECT_EQ(a["channels"].toInt(), 2);
    const double vd = v["duration"].toString().toDouble(), ad = a["duration"].toString().toDouble();
    // Half a frame, 0.02 s, is allowed for the picture.
    EXPECT_NEAR(vd, 3.0, 0.5 / 25);
    // The sound gets a whole frame, 0.04 s, because AAC comes in blocks of 1024 samples, about 21
    // ms at 48 kHz, and cannot end at just any moment.
    EXPECT_NEAR(ad, vd, 1.0 / 25) << "sound and picture end together";
    // moov ahead of the media data: players start before the whole file has come.
    const std::string bytes = ReadAll(video);
    // find gives the first place of each box name. A missing moov gives npos, the largest value,
    // and fails the comparison.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    EXPECT_TRUE(Leftovers().empty());
}

// Each frame is the screen at its show time: the recorder's frame of that time, up to the
// encoder's loss, and not the frame of a moment before or after.
TEST_F(VideoExport, FramesAreTheRecordedScreensAtTheirShowTimes)
{
    const std::string saver = Saver();
    const std::string video = dir_ + "show.mp4", frames = dir_ + "rec/";
    // Without --seconds the show itself sets the length of the video, which the frame count below
    // checks.
    ASSERT_EQ(Player({"--video", QString::fromStdString(video), "--screen", "320x240", "--fps", "25",
                      QString::fromStdString(saver)})
                  .status,
              0);
    // The same saver recorded as PNGs every 40 ms, which is 1000 / 25: frame n of the video
    // belongs to the recording at n * 40 ms. Twenty seconds outlast the longest video accepted
    // below, so each of its frames has a partner.
    ASSERT_EQ(Player({QString::fromStdString(saver), "/s", "--virtual-time", "--screen", "320x240", "--record",
                      QString::fromStdString(frames), "--frame-every", "40", "--seconds", "20"})
                  .status,
              0);
    // The recorder names a frame by its show time in milliseconds, padded to eight digits: 1240 is
    // frame-00001240.png.
    auto recorded = [&](int ms) {
        char name[40];
        std::snprintf(name, sizeof name, "frame-%08d.png", ms);
        return QImage(QString::fromStdString(frames + name));
    };
    // One pass: three pictures with their transitions and holds, and nothing of a second pass.
    const Probe p = ProbeFile(video);
    EXPECT_TRUE(p.Stream("audio").isEmpty()) << "a show without music has no sound stream";
    const int n = p.Stream("video")["nb_read_frames"].toString().toInt();
    // 150 frames are the three holds of two seconds alone.
    EXPECT_GE(n, 3 * 2 * 25);
    // 375 frames, 15 s, leave up to three more seconds a picture for the transitions.
    EXPECT_LT(n, 3 * 5 * 25);
    // The moments of the pass where the screen changes: inside the transitions.
    std::vector<int> moving;
    for (int ms = 40; ms < n * 40; ms += 40)
        if (Psnr(recorded(ms), recorded(ms - 40)) < 40) moving.push_back(ms);
    // An assertion, since front(), back() and the middle element below need a list that is not
    // empty.
    ASSERT_GE(moving.size(), 3u);
    // Moments early, midway and late in the pass, so a time offset that grows along the video is
    // noticed as well as a constant one.
    for (int ms : {moving.front(), moving[moving.size() / 2], moving.back()}) {
        const QImage frame = VideoFrame(video, ms / 40, dir_);
        // 35 dB leaves room for lossy coding and for the halved colour resolution of yuv420p.
        EXPECT_GE(Psnr(frame, recorded(ms)), 35) << ms << " ms";
        // A neighbour that differs from it is told apart.
        for (int other : {ms - 120, ms + 120}) {
            // Three frames away the screen may still look much the same in a slow transition. Only
            // a neighbour clearly different in the recording, below 25 dB, is required to miss the
            // 35 dB mark.
            if (Psnr(recorded(other), recorded(ms)) < 25) {
                EXPECT_LT(Psnr(frame, recorded(other)), 35) << other << " ms";
            }
        }
    }
    // Frames run from 0 to n - 1; with n = 200 the last one shows the screen at 7960 ms.
    EXPECT_GE(Psnr(VideoFrame(video, n - 1, dir_), recorded((n - 1) * 40)), 35) << "the last picture's hold";
}

TEST_F(VideoExport, PhoneAndWindowsMusicBecomesAudibleAacThatFadesOut)
{
    for (const auto& [ext, codec] : std::map<std::string, const char*>{{"m4a", "aac"}, {"wma", "wmav2"}}) {
        std::string tag = ext;
        for (char& c : tag) c = char(std::toupper(c));
        // The tone runs 20 s, far past the 4 s export, so silence at the end cannot come from the
        // music running out.
        const std::string saver = Saver(Tone(dir_ + "tone." + ext, 20, codec), tag);
        const std::string video = dir_ + ext + ".mp4";
        Outcome o = Player({"--video", QString::fromStdString(video), "--screen", "160x120", "--seconds", "4",
                            QString::fromStdString(saver)});
        ASSERT_EQ(o.status, 0) << ext << ": " << o.err;
        EXPECT_EQ(ProbeFile(video).Stream("audio")["codec_name"].toString(), "aac") << ext;
        const std::vector<int16_t> s = Sound(video);
        // At least 31200 samples, which also keeps s.size() - 400 below from wrapping around and
        // makes sure the second measured exists.
        ASSERT_GE(s.size(), size_t(3.9 * 8000)) << ext;
        EXPECT_GT(Rms(s, 8000, 16000), 1000) << ext << ": the tone is heard";
        // The last 400 samples are 50 ms; they must have less than a tenth of the level measured
        // between seconds 1 and 2.
        EXPECT_LT(Rms(s, s.size() - 400, s.size()), Rms(s, 8000, 16000) / 10) << ext << ": the end fades out";
    }
}

TEST_F(VideoExport, StoppedOrFailedExportsLeaveNoFile)
{
    const std::string saver = Saver();
    const std::string video = dir_ + "long.mp4";
    // TERM once the export is under way.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no DISPLAY the export has to work without an X display.
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    // A length the export cannot finish before the signal arrives.
    p.start(STARSAIL_BINARY_DIR "/starsail", {"--video", QString::fromStdString(video), "--screen", "320x240",
                                              "--seconds", "100000", "--progress", QString::fromStdString(saver)});
    // The first progress line shows that the export is running, so TERM hits it at work and not
    // during start-up.
    ASSERT_TRUE(p.waitForReadyRead(60000)) << "no progress line";
    EXPECT_TRUE(p.readLine().startsWith("progress "));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    // 128 + 15, the usual exit status for an end by SIGTERM.
    EXPECT_EQ(p.exitCode(), 143);
    EXPECT_FALSE(fs::exists(video));
    EXPECT_TRUE(Leftovers().empty());

    // A disk that fills up.
    Outcome full = Player({"--video", QString::fromStdString(video), "--screen", "320x240", "--seconds", "30",
                           QString::fromStdString(saver)},
                          20000);
    // The limit of 20000 bytes makes a write fail midway. Status 1 means a sound request that
    // could not be carried out; refused requests give 2.
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("long.mp4"), std::string::npos) << full.err;
    EXPECT_FALSE(fs::exists(video));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(VideoExport, BadRequestsAreRefusedBeforeAnythingIsWritten)
{
    const std::string saver = Saver();
    const QString video = QString::fromStdString(dir_ + "x.mp4");
    for (const QStringList& args :
         {QStringList{"--video", video, "--screen", "321x240"}, QStringList{"--video", video, "--fps", "12"},
          QStringList{"--video", video, "--fps", "30.5"},
          QStringList{"--video", video, "--record", QString::fromStdString(dir_ + "r")},
          QStringList{"--video", video, "--root"}, QStringList{"--progress"}}) {
        // The saver goes last on each line, so the option under test is the only thing wrong. The
        // odd width 321 cannot be halved for yuv420p, and --progress stands there without --video.
        Outcome o = Player(QStringList(args) << QString::fromStdString(saver));
        EXPECT_EQ(o.status, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(fs::exists(video.toStdString()));
    }
    // The video over the saver it is made from.
    const std::string show = ReadWholeFile(saver);
    Outcome over = Player({"--video", QString::fromStdString(saver), "--seconds", "1", QString::fromStdString(saver)});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("is the saver itself"), std::string::npos) << over.err;
    // The refusal must come before the target is opened, or the saver would already be cut short.
    EXPECT_EQ(ReadWholeFile(saver), show);
    EXPECT_TRUE(Leftovers().empty());
    Outcome missing =
        Player({"--video", QString::fromStdString(dir_ + "no/such/dir/x.mp4"), QString::fromStdString(saver)});
    // The request itself is well formed and only the directory is missing, so this is a failure,
    // 1, and not a refusal, 2.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("x.mp4"), std::string::npos) << missing.err;
}

// --seconds ends a show on the manual clock at that time, not after the wait it falls into.
TEST_F(VideoExport, SecondsEndTheShowExactly)
{
    const std::string saver = Saver();
    const std::string frames = dir_ + "rec/";
    ASSERT_EQ(Player({QString::fromStdString(saver), "/s", "--virtual-time", "--screen", "64x48", "--record",
                      QString::fromStdString(frames), "--frame-every", "100", "--seconds", "1.5"})
                  .status,
              0);
    // Stays -1, and fails the check, if no frame was recorded.
    int last = -1;
    // substr(6) skips "frame-", so frame-00001500 reads as 1500.
    for (const auto& e : fs::directory_iterator(frames))
        last = std::max(last, std::stoi(e.path().stem().string().substr(6)));
    // Frames come every 100 ms: the one at 1500 must be there and the one at 1600 must not.
    EXPECT_EQ(last, 1500) << "the hold of 2 s goes past 1.5 s";
}

}  // namespace
}  // namespace starsail
