// CPU use while a picture is held: the show's interval wait (WaitTicks) with the real clock and the
// event pump running, as the player does between transitions. Target: under 2 % of one core.
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "display/EventPump.h"
#include "platform/Clock.h"
#include "platform/TimeBase.h"
#include "surfaces/Stage.h"

namespace {
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    starsail::RealClock clock;
    starsail::TimeBase tb(clock);
    starsail::Stage stage(1920, 1080);
    starsail::Surface dst("PicDst", 1920, 1080);
    stage.Add(dst);
    starsail::EventPump pump(tb, stage);

    const double cpu0 = CpuSeconds();
    const int64_t t0 = tb.NowTicks();
    tb.WaitTicks(seconds * 100000 - 10000);  // an interval of `seconds` less 0.1 s, as the show waits
    const double wall = double(tb.NowTicks() - t0) / 100000.0;
    const double cpu = CpuSeconds() - cpu0;
    std::printf("| held | wall %.3f s | cpu %.4f s | %.2f %% of one core | target < 2 %% | %s |\n", wall, cpu,
                100.0 * cpu / wall, 100.0 * cpu / wall < 2.0 ? "met" : "MISSED");
    return 0;
}
