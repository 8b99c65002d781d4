// Peak memory of the player per phase of a show, so that the show's peak is the worst row rather
// than whichever styles a run happened to draw.
//
//   memory-phases SAVER.scr [--size WxH]... [--code N] [--timeline]
//
// Plays the pictures of the saver (bench/show-memory.sh makes one of four 24-megapixel photos) the
// way the show does, on the player's surfaces at each screen size (default 1920x1080 and
// 3840x2160): the first picture composed ahead from the load step (as when no caption opens the
// show), then for every transition style and variant in turn the hold's composition ahead of the
// next picture and its take (or, for every fourth style until each effect has run in two variants,
// a caption effect and the composition after it, as the show does it for a turn that opens with a
// caption), and the transition to it with its last step. Paces run at a hundredth; every drawing
// step still happens.
//
// A sampler thread reads the process's own memory (/proc/self/status: RssAnon + RssShmem, the
// heap and the surfaces' shared pixel blocks) every 0.2 ms and keeps each phase's peak. Beside the
// peak: what held pixels at that moment. On the show thread (transitions, captions) the surfaces at
// the frame of the highest reading, sharing ones joined with "=" (one copy of memory between them);
// for the compositions, which run on the worker, the blocks of at least 1 MB then alive (anonymous
// or shared pixel memory; neighbouring mappings can appear as one). This leaves out the libraries
// (file pages) and what the window takes, which the show adds whatever it draws (see
// show-memory.sh's empty stage window).
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "captions/Captions.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "player/Compose.h"
#include "player/FrameMasks.h"
#include "show/SaverContext.h"
#include "transitions/Catalogue.h"

using namespace starsail;

namespace {

struct Size {
    int W, H;
};

// RssAnon + RssShmem in kB.
long OwnKb(int fd)
{
    char buf[4096];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    buf[n] = 0;
    long total = 0;
    for (const char* key : {"RssAnon:", "RssShmem:"})
        if (const char* at = std::strstr(buf, key)) total += std::atol(at + std::strlen(key));
    return total;
}

// The anonymous and shared pixel mappings of at least 1 MB resident, largest first, in MB.
std::string BigBlocks()
{
    std::ifstream in("/proc/self/smaps");
    std::string line;
    std::vector<long> blocks;
    bool anonymousMapping = false;
    while (std::getline(in, line)) {
        const std::string head = line.substr(0, line.find(' '));
        const bool mapping =
            head.find('-') != std::string::npos && head.find_first_not_of("0123456789abcdef-") == std::string::npos;
        if (mapping) {
            // "start-end perms offset dev inode [path]": no path, or the heap, is anonymous memory;
            // the surfaces' blocks are memfd mappings.
            std::vector<std::string> f;
            size_t p = 0;
            for (int k = 0; k < 6; ++k) {
                while (p < line.size() && line[p] == ' ') ++p;
                size_t e = line.find(' ', p);
                f.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
                if (e == std::string::npos) break;
                p = e;
            }
            anonymousMapping = f.size() < 6 || f[5].empty() || f[5] == "[heap]" || f[5].rfind("/memfd:", 0) == 0;
        } else if (line.rfind("Rss:", 0) == 0 && anonymousMapping) {
            const long kb = std::atol(line.c_str() + 4);
            if (kb >= 1024) blocks.push_back(kb);
        }
    }
    std::sort(blocks.rbegin(), blocks.rend());
    std::string out;
    for (long kb : blocks) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.1f", out.empty() ? "" : " + ", double(kb) / 1024);
        out += b;
    }
    return out.empty() ? "-" : out + " MB blocks";
}

// Keeps the peak of the current phase; at a new peak 2 MB above the last snapshot it snapshots
// the big blocks (compositions on the worker, where the show thread has no frames to look at).
class Sampler {
public:
    Sampler() : fd_(open("/proc/self/status", O_RDONLY | O_CLOEXEC)), thread_([this] { Loop(); }) {}
    ~Sampler()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    long Now() const { return OwnKb(fd_); }
    void Begin(bool blocks)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        peak_ = Now();
        snapshotAt_ = 0;
        blocks_ = blocks;
        blockText_.clear();
    }
    long Peak()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::max(peak_, Now());
    }
    std::string Blocks()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return blockText_;
    }

private:
    void Loop()
    {
        while (!stop_) {
            const long now = Now();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (now > peak_) peak_ = now;
                if (timeline_ && std::labs(now - lastLogged_) >= 1024) {
                    lastLogged_ = now;
                    std::fprintf(
                        stderr, "  %8.1f ms  %6.1f MB\n",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count(),
                        double(now) / 1024);
                }
                if (blocks_ && now > snapshotAt_ + 2048) {
                    snapshotAt_ = now;
                    blockText_ = BigBlocks();
                }
            }
            usleep(200);
        }
    }
    int fd_;
    std::mutex mutex_;
    long peak_ = 0, snapshotAt_ = 0;
    bool blocks_ = false;
    std::string blockText_;
    long lastLogged_ = 0;
    std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();

public:
    bool timeline_ = false;  // --timeline: every change of a megabyte or more, on stderr

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Which of the player's surfaces hold pixels, those sharing one copy joined by "=".
std::string Holding(const PlayerSurfaces& ps)
{
    std::map<const void*, std::string> groups;
    std::vector<const void*> order;
    for (const Surface* s : {&ps.PicDst, &ps.PicSource, &ps.PicTmp, &ps.P4}) {
        const void* m = s->PixelMemory();
        if (!m) continue;
        if (!groups.count(m)) order.push_back(m);
        std::string& g = groups[m];
        g += (g.empty() ? "" : "=") + s->Name();
    }
    std::string out;
    for (const void* m : order) out += (out.empty() ? "" : ", ") + groups[m];
    return out.empty() ? "none" : out;
}

struct Row {
    std::string phase;
    long startKb = 0, peakKb = 0;
    std::string alive;
    double ms = 0;  // how long the phase took (paces at a hundredth)
};

double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

class Phases {
public:
    Phases(Sampler& sampler, PlayerSurfaces& ps, TimeBase& tb, Size size)
        : sampler_(sampler), ps_(ps), tb_(tb), size_(size)
    {}

    // A phase on the show thread: the surfaces at the frame of the highest reading.
    template <typename F>
    Row OnShowThread(const std::string& name, F&& body)
    {
        Row r{name, sampler_.Now(), 0, {}};
        sampler_.Begin(false);
        long best = -1;
        auto look = [&] {
            const long now = sampler_.Now();
            if (now > best) {
                best = now;
                r.alive = Holding(ps_);
            }
        };
        tb_.onPace = [&](int32_t) { look(); };
        look();
        const auto t0 = std::chrono::steady_clock::now();
        body();
        r.ms = MsSince(t0);
        look();
        tb_.onPace = nullptr;
        r.peakKb = sampler_.Peak();
        return r;
    }
    // A phase whose memory is taken on the worker: the big blocks at its peak.
    template <typename F>
    Row OnWorker(const std::string& name, F&& body)
    {
        Row r{name, sampler_.Now(), 0, {}};
        sampler_.Begin(true);
        const auto t0 = std::chrono::steady_clock::now();
        body();
        r.ms = MsSince(t0);
        r.peakKb = sampler_.Peak();
        r.alive = sampler_.Blocks();
        return r;
    }
    void Print(const Row& r) const
    {
        const double screenMb = double(size_.W) * size_.H * 4 / 1048576.0;
        std::printf("| %dx%d | %s | %.0f | %.0f | %+.0f | %.2f | %s | %.0f |\n", size_.W, size_.H, r.phase.c_str(),
                    double(r.startKb) / 1024, double(r.peakKb) / 1024, double(r.peakKb - r.startKb) / 1024,
                    double(r.peakKb) / 1024 / screenMb, r.alive.c_str(), r.ms);
        std::fflush(stdout);
    }

private:
    Sampler& sampler_;
    PlayerSurfaces& ps_;
    TimeBase& tb_;
    Size size_;
};

struct Options {
    std::string saver;
    std::vector<Size> sizes;
    int code = -1;
    bool timeline = false;
};

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            Size s{};
            if (std::sscanf(argv[++i], "%dx%d", &s.W, &s.H) != 2 || s.W < 1 || s.H < 1 || s.W > 8192 || s.H > 8192)
                return false;
            o.sizes.push_back(s);
        } else if (a == "--code" && i + 1 < argc) {
            o.code = std::atoi(argv[++i]);
        } else if (a == "--timeline") {
            o.timeline = true;
        } else if (o.saver.empty() && a[0] != '-') {
            o.saver = a;
        } else {
            return false;
        }
    }
    if (o.sizes.empty()) o.sizes = {{1920, 1080}, {3840, 2160}};
    return !o.saver.empty();
}

// The worst row of a kind, for the summary.
void KeepWorst(std::map<std::string, Row>& worst, const std::string& kind, const Row& r)
{
    auto it = worst.find(kind);
    if (it == worst.end() || r.peakKb > it->second.peakKb) worst[kind] = r;
}

int RunSize(const Options& opt, Size size, Sampler& sampler)
{
    char dir[] = "/tmp/starsail-memory-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    int failures = 0;
    {
        SaverContext ctx(false);
        ctx.start.OwnPath = opt.saver;
        ctx.start.WorkDir = std::string(dir) + "/";
        if (auto failure = ReadShowPackage(ctx)) {
            std::fprintf(stderr, "reading %s: %s\n", opt.saver.c_str(), failure->what());
            return 1;
        }
        SaverSettings& s = ctx.settings;
        s.TimeFactor = 0.01f;
        const int pictures = s.PictureCount;
        if (pictures < 2 || !s.Embedded()) {
            std::fprintf(stderr, "needs a saver with at least two embedded pictures\n");
            return 1;
        }
        PlayerSurfaces ps;
        PictureAhead ahead;
        ComposeState state;
        state.ahead = &ahead;
        Phases phases(sampler, ps, ctx.time, size);
        std::map<std::string, Row> worst;
        const ReferenceSet canvas = CanvasSet(size.W, size.H);
        int next = 1;
        auto ref = [&](int entry) { return std::to_string(entry); };

        // The load step: the first picture is composed ahead while the surfaces get their size.
        Row first = phases.OnWorker("first composition (load step, taken)", [&] {
            ahead.Start(CompositionInputsOf(ctx), ps, state, ref(next), canvas, size.W, size.H);
            if (opt.timeline) std::fprintf(stderr, "  started\n");
            ps.stage.Resize(size.W, size.H);
            ps.PicDst.Resize(size.W, size.H);
            ps.PicSource.Resize(size.W, size.H);
            DrawFrameMasks(ps);
            ps.PicDst.SetBackColor(Colour(WholeNumber(s.BackgroundColor)));
            ps.PicTmp.SetTop(100000);
            if (opt.timeline) std::fprintf(stderr, "  taking\n");
            ComposePicture(ctx, ps, ref(next), state);
            if (opt.timeline) std::fprintf(stderr, "  taken: %s\n", Holding(ps).c_str());
        });
        phases.Print(first);
        KeepWorst(worst, "first composition", first);
        // Its transition from the background, then the hold's state: PicSource shares PicDst.
        const StyleCall firstCall{size.W, size.H, Variants{}, false};
        StyleSurfaces ss{ps.PicDst, ps.PicSource, ps.PicTmp, ps.P4};
        RunStyle(ctx.time, 2, ss, firstCall);
        FinishTransition(ctx.time, ps.PicDst, ps.PicSource, ps.PicTmp);
        ps.PicSource.ShareCopy(ps.PicDst);

        CaptionColours colours;
        BuildCaptionColours(colours, WholeNumber(s.ShadowColor), WholeNumber(s.TextColor), s.ShadowLayers);
        const CaptionContext cx{ctx.time, colours, CaptionFont{WholeNumber(s.FontSize), s.FontBold == "1"}};
        for (Surface* sf : {&ps.PicDst, &ps.PicSource, &ps.PicTmp}) {
            sf->SetFontSize(WholeNumber(s.FontSize));
            sf->SetFontName(s.FontName);
        }
        int captionRun = 0, holdsShown = 0;

        for (const StyleRow& row : StyleCatalogue()) {
            if (opt.code >= 0 && row.code != opt.code) continue;
            for (int k = 0; k < VariantCount(row.variant); ++k) {
                const std::string variant = VariantCount(row.variant) == 1
                                                ? ""
                                                : std::string(" ") + VariantName(row.variant) + "=" + std::to_string(k);
                next = next % pictures + 1;
                // A caption effect now and then opens the turn, on the old picture. As in the show, a
                // turn that opens with one has its picture composed after it, not ahead.
                const bool caption = row.code % 4 == 0 && captionRun < kEffectCount * 2;
                if (!caption) {
                    // The hold: the next picture composed ahead while PicDst and PicSource share the screen.
                    Row hold = phases.OnWorker("hold: picture " + ref(next) + " composed ahead", [&] {
                        ahead.Start(CompositionInputsOf(ctx), ps, state, ref(next), canvas, size.W, size.H);
                        ahead.Wait();
                    });
                    KeepWorst(worst, "hold (composition ahead)", hold);
                    if (holdsShown++ == 0 || opt.code >= 0) phases.Print(hold);
                }
                // The end of the hold, as the show ends it.
                ps.PicSource.Cls();
                ps.PicTmp.RemovePicture();
                ps.PicSource.RemovePicture();
                if (caption) {
                    const EffectRow& e = EffectTable()[size_t(captionRun % kEffectCount)];
                    const Variants r = VariantsFor(e.variant, (captionRun / kEffectCount) % VariantCount(e.variant));
                    ++captionRun;
                    CaptionSurfaces cs{ps.PicDst, ps.PicSource, ps.PicTmp};
                    Row cap = phases.OnShowThread("caption effect " + std::to_string(e.code), [&] {
                        DrawCaption(cx, cs, e.code, QString::fromUtf8("二十四百万像素"), r, s.ShadowLayers);
                        ps.PicSource.RemovePicture();
                    });
                    phases.Print(cap);
                    KeepWorst(worst, "caption effects", cap);
                    Row after = phases.OnWorker("picture " + ref(next) + " composed after the caption",
                                                [&] { ComposePicture(ctx, ps, ref(next), state); });
                    if (captionRun == 1 || opt.code >= 0) phases.Print(after);
                    KeepWorst(worst, "composition after a caption", after);
                } else {
                    Row take = phases.OnShowThread("take of picture " + ref(next),
                                                   [&] { ComposePicture(ctx, ps, ref(next), state); });
                    KeepWorst(worst, "take of the composition ahead", take);
                }
                const StyleCall call{size.W, size.H, VariantsFor(row.variant, k), false};
                ahead.AwaitFreed();  // as the show does before the transition
                Row style = phases.OnShowThread("style " + std::to_string(row.code) + variant, [&] {
                    ps.PicDst.SetPersistent(false);
                    RunStyle(ctx.time, row.code, ss, call);
                    FinishTransition(ctx.time, ps.PicDst, ps.PicSource, ps.PicTmp);
                    ps.PicSource.ShareCopy(ps.PicDst);
                });
                phases.Print(style);
                KeepWorst(worst, "transitions", style);
                if (!caption && ahead.Taken() == 0) ++failures;
            }
        }
        // The hold and the composition after a caption are measured at every turn; the first and
        // the worst are shown.
        std::printf("|  |  |  |  |  |  |  |  |\n");
        for (const auto& [kind, r] : worst) {
            Row w = r;
            w.phase = "**worst " + kind + "**: " + r.phase;
            phases.Print(w);
        }
    }
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir);
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: memory-phases SAVER.scr [--size WxH]... [--code N] [--timeline]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    ReturnFreedPixelsAtOnce();  // as the player does
    Sampler sampler;
    sampler.timeline_ = opt.timeline;
    std::printf(
        "| screen | phase | at start MB | peak MB | rise MB | peak in screens | holding pixels at the peak | ms |\n");
    std::printf("|---|---|---:|---:|---:|---:|---|---:|\n");
    int failures = 0;
    for (const Size& size : opt.sizes) failures += RunSize(opt, size, sampler);
    return failures ? 1 : 0;
}
