// Launch to first photo: from starting the player process until the first 24-megapixel photo is
// fully on the screen (its transition and FinishTransition done), with a real X11 window.
//
//   xvfb-run -a -s "-screen 0 3840x2160x24" build/bench/first-photo [--size WxH]... [--runs N] [--style N]
//
// Each size runs twice: the first picture composed in its place in the show loop, and composed on a worker from the
// start of the load on (the player's way). Each run starts this program again as the player (a fresh process: Qt
// start-up, the saver read, the load, the start-up wait, composition, transition), which writes the time of each step
// of the show. The player draws the transition's variant from the clock, and the variants of one style can differ in
// cost by far more than the start-up: runs are launched until each variant has its own N runs, and each has its row.
// The floor is what the design itself takes: the start-up (Qt, and the load step up to the show loop: reading the
// saver, the masks, the background, mapping the window; measured in the same run), the show loop's 100 ms start-up
// wait and the transition's paces. The timeline gives the median time of each step from the launch, the worker's
// start and end, and how long the composition waited for the worker.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include "package/Writer.h"
#include "player/FrmPb.h"
#include "startup/SaverMain.h"
#include "transitions/Catalogue.h"

extern char** environ;

using namespace starsail;

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A photo-like 6000 x 4000 JPEG: smooth gradients with fine texture, so the decoder meets real data.
std::string PhotoBytes()
{
    QImage img(6000, 4000, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28);
            row[x] = 0xFF000000u | uint32_t(std::min(255, x / 24 + n)) << 16 |
                     uint32_t(std::min(255, y / 16 + n)) << 8 | uint32_t(((x + y) / 40 + n) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 90);
    return bytes.toStdString();
}

// The player side: plays the saver and reports each step's time on standard output.
// With pictures 2 it goes on to the second picture; that one's steps are written with a "2".
int RunPlayer(int argc, char** argv, const std::string& saver, int w, int h, bool ahead, int pictures)
{
    const int64_t start = NowNs();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    SaverContext ctx(false);
    PrepareStartup(ctx, saver, "/s");
    ctx.options.screenWidth = w;
    ctx.options.screenHeight = h;
    FrmPb form(ctx);
    form.composeAhead = ahead;
    std::printf("main %lld\nqt %lld\n", static_cast<long long>(start), static_cast<long long>(NowNs()));
    int64_t paceStart = 0;
    int shown = 0;
    form.trace = [&](const std::string& whatIn, const std::string& detail) {
        const std::string what = whatIn + (shown > 0 ? std::to_string(shown + 1) : std::string());
        const char* n = shown > 0 ? "2" : "";
        long long start = 0, end = 0, wait = 0;
        if (whatIn == "ahead" && std::sscanf(detail.c_str(), "%lld %lld %lld", &start, &end, &wait) == 3) {
            std::printf("worker-start%s %lld\nworker-end%s %lld\ncompose-wait%s %lld\n", n, start, n, end, n, wait);
            return;
        }
        int r2 = 0, r3 = 0, r4 = 0;
        if (whatIn == "variants" && std::sscanf(detail.c_str(), "%d %d %d", &r2, &r3, &r4) == 3) {
            std::printf("r2 %d\nr3 %d\nr4 %d\n", r2, r3, r4);
            return;
        }
        std::printf("%s %lld\n", what.c_str(), static_cast<long long>(NowNs()));
        if (whatIn == "style") paceStart = ctx.time.paceTicksTotal;
        if (whatIn == "shown") {
            std::printf("paces%s %lld\n", n, static_cast<long long>(ctx.time.paceTicksTotal - paceStart));
            std::fflush(stdout);
            if (++shown >= pictures) form.AskUnload();
        }
    };
    form.Run();
    std::fflush(stdout);
    return 0;
}

struct Run {
    double total = 0, qt = 0, load = 0, composeToStyle = 0, styleToShown = 0, paces = 0;
    Variants r;
    std::map<std::string, double> at;  // ms from launch; compose-wait in ms
};

// The steps of the timeline, in the order they happen.
const char* const kTimeline[] = {"qt",      "worker-start", "loaded",       "show-window", "mapped", "activate",
                                 "compose", "worker-end",   "compose-wait", "style",       "shown"};

// Starts the player and reads what it wrote: each name's first time, and when it was launched.
bool Launch(const std::string& self, const std::string& saver, int w, int h, bool ahead, int pictures,
            std::map<std::string, long long>& at, int64_t& launch)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::string> args = {
        self, "--player", saver, size, ahead ? "ahead" : "in-place", std::to_string(pictures)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    launch = NowNs();
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        char name[64];
        long long v = 0;
        if (std::sscanf(line.c_str(), "%63s %lld", name, &v) == 2 && !at.count(name)) at[name] = v;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return true;
}

bool LaunchOnce(const std::string& self, const std::string& saver, int w, int h, bool ahead, Run& out)
{
    std::map<std::string, long long> at;
    int64_t launch = 0;
    if (!Launch(self, saver, w, h, ahead, 1, at, launch)) return false;
    if (!at.count("shown") || !at.count("qt") || !at.count("compose") || !at.count("style")) return false;
    out.total = double(at["shown"] - launch) / 1e6;
    out.qt = double(at["qt"] - launch) / 1e6;
    out.load = at.count("activate") ? double(at["activate"] - at["qt"]) / 1e6 : 0;
    out.composeToStyle = double(at["style"] - at["compose"]) / 1e6;
    out.styleToShown = double(at["shown"] - at["style"]) / 1e6;
    out.paces = double(at["paces"]) / 100.0;
    out.r.r2 = int16_t(at["r2"]);
    out.r.r3 = int16_t(at["r3"]);
    out.r.r4 = int16_t(at["r4"]);
    for (const auto& [name, t] : at) {
        if (name == "paces" || name[0] == 'r') continue;
        out.at[name] = name == "compose-wait" ? double(t) / 1e6 : double(t - launch) / 1e6;
    }
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--player") == 0) {
        int w = 0, h = 0;
        if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2) return 2;
        return RunPlayer(argc, argv, argv[2], w, h, std::strcmp(argv[4], "ahead") == 0, std::atoi(argv[5]));
    }
    std::vector<std::pair<int, int>> sizes;
    int runs = 5, style = 16;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int w = 0, h = 0;
        if (a == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            sizes.emplace_back(w, h);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--style" && i + 1 < argc) {
            style = std::clamp(std::atoi(argv[++i]), 0, 31);
        } else {
            std::fprintf(stderr, "usage: first-photo [--size WxH]... [--runs N] [--style N]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {{1920, 1080}, {3840, 2160}};
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "first-photo needs an X display: run it under xvfb-run -a -s \"-screen 0 3840x2160x24\"\n");
        return 2;
    }

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("starsail-first-photo-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int qargc = 1;
        QApplication app(qargc, argv);
        PackSpec pack;
        PackPicture photo;
        photo.file.bytes = PhotoBytes();
        photo.file.tag = "JPG";
        pack.pictures = {photo, photo};
        pack.intervalSeconds = "30";
        pack.captionEvery = "";
        pack.styles[size_t(style)] = true;
        WriteSaverFile(pack, (dir / "First.scr").string());
        // The same show with a hold of 0.9 s, for the second picture.
        pack.intervalSeconds = "1";
        WriteSaverFile(pack, (dir / "Hold.scr").string());
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    // The player draws the variant from the clock, and variants of one style can differ in cost by
    // far more than the start-up: every variant gets its own runs and row.
    const VariantRule rule = StyleCatalogue()[size_t(style)].variant;
    const int variants = VariantCount(rule);
    std::printf(
        "Launch to the first 24 MP photo fully shown (style %d, %d runs of each of its %d variants; ms, min / "
        "median)\n\n",
        style, runs, variants);
    std::printf(
        "| screen | first picture | variant | launch -> shown | Qt up | load | compose -> transition | transition | "
        "paces | floor | shown / floor |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<std::string> timelines;
    for (auto [w, h] : sizes)
        for (bool ahead : {false, true}) {
            std::map<int, std::vector<Run>> byVariant;
            auto missing = [&] {
                for (int v = 0; v < variants; ++v)
                    if (int(byVariant[v].size()) < runs) return true;
                return false;
            };
            for (int attempt = 0; missing() && attempt < runs * variants * 6; ++attempt) {
                Run run;
                if (!LaunchOnce(self, (dir / "First.scr").string(), w, h, ahead, run)) {
                    std::fprintf(stderr, "run %d at %dx%d did not show its photo\n", attempt, w, h);
                    continue;
                }
                std::vector<Run>& list = byVariant[VariantOf(rule, run.r)];
                if (int(list.size()) < runs) list.push_back(run);
            }
            for (auto& [v, list] : byVariant) {
                if (list.empty()) continue;
                std::vector<double> total, qt, load, compose, transition, floor;
                std::map<std::string, std::vector<double>> steps;
                double paces = 0;
                for (const Run& run : list) {
                    total.push_back(run.total);
                    qt.push_back(run.qt);
                    load.push_back(run.load);
                    compose.push_back(run.composeToStyle);
                    transition.push_back(run.styleToShown);
                    paces = run.paces;
                    for (const auto& [name, t] : run.at) steps[name].push_back(t);
                    floor.push_back(run.qt + run.load + 100.0 + run.paces);
                }
                auto least = [](const std::vector<double>& x) { return *std::min_element(x.begin(), x.end()); };
                char variant[32];
                std::snprintf(variant, sizeof variant, "%s=%d (%zu)", VariantName(rule), v, list.size());
                std::printf(
                    "| %dx%d | %s | %s | %.0f / %.0f | %.0f / %.0f | %.0f / %.0f | %.0f / %.0f | %.0f / %.0f | %.0f | "
                    "%.0f | %.2f |\n",
                    w, h, ahead ? "composed on a worker" : "in its place", variant, least(total), Median(total),
                    least(qt), Median(qt), least(load), Median(load), least(compose), Median(compose),
                    least(transition), Median(transition), paces, Median(floor), Median(total) / Median(floor));
                std::string line = "| " + std::to_string(w) + "x" + std::to_string(h) + " | " +
                                   (ahead ? "worker" : "in place") + " | " + variant + " |";
                for (const char* name : kTimeline) {
                    if (!steps.count(name)) continue;
                    char cell[64];
                    std::snprintf(cell, sizeof cell, " %s %.0f", name, Median(steps[name]));
                    line += cell;
                }
                timelines.push_back(line + " |\n");
                std::fflush(stdout);
            }
        }
    std::printf(
        "\nTimeline, median ms from launch\n\n| screen | first picture | variant | steps |\n|---|---|---|---|\n");
    for (const std::string& line : timelines) std::printf("%s", line.c_str());

    // The second photo is composed on the worker during the first one's hold: composing it must add
    // nothing to the hold, so the worker ends before the hold does and taking its work is quick.
    std::printf(
        "\nThe next photo during a hold of 900 ms (median of %d runs, ms)\n\n| screen | worker from the end of "
        "the transition | worker done before the hold ends by | compose waited | compose -> transition |\n"
        "|---|---:|---:|---:|---:|\n",
        runs);
    for (auto [w, h] : sizes) {
        std::vector<double> busy, spare, waited, compose;
        for (int r = 0; r < runs; ++r) {
            std::map<std::string, long long> at;
            int64_t launch = 0;
            if (!Launch(self, (dir / "Hold.scr").string(), w, h, true, 2, at, launch)) continue;
            if (!at.count("shown") || !at.count("worker-end2") || !at.count("compose2") || !at.count("style2"))
                continue;
            busy.push_back(double(at["worker-end2"] - at["shown"]) / 1e6);
            spare.push_back(double(at["compose2"] - at["worker-end2"]) / 1e6);
            waited.push_back(double(at["compose-wait2"]) / 1e6);
            compose.push_back(double(at["style2"] - at["compose2"]) / 1e6);
        }
        if (busy.empty()) continue;
        std::printf("| %dx%d | %.0f | %.0f | %.1f | %.1f |\n", w, h, Median(busy), Median(spare), Median(waited),
                    Median(compose));
    }
    fs::remove_all(dir);
    return 0;
}
