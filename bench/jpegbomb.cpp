// Peak memory of a progressive JPEG "bomb": a few hundred bytes whose header claims 16384 x 16384.
// Each load runs in a child process of its own, so every figure is that load's own peak (maximum
// resident set) beside an idle child's. "unguarded" is TurboJPEG decoding the same bytes at 1/8
// scale with no check, which is what the player did before it refused such pictures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <turbojpeg.h>
#include <QGuiApplication>

#include "package/Pictures.h"
#include "show/SaverContext.h"
#include "support/Fixtures.h"

namespace {

// Peak resident memory of a child that runs body, in MB; -1 when it could not run.
double ChildPeakMb(const std::function<void()>& body)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body();
        std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int side = argc > 1 ? std::atoi(argv[1]) : 16384;
    const std::string bomb = starsail::test::ProgressiveJpegBomb(side, side);
    const auto* bytes = reinterpret_cast<const uint8_t*>(bomb.data());
    const int64_t size = int64_t(bomb.size());
    std::printf("progressive JPEG of %lld bytes claiming %d x %d\n\n", (long long)size, side, side);

    const double idle = ChildPeakMb([] {});
    const double decoder = ChildPeakMb([&] {
        starsail::SaverContext ctx(true);
        starsail::DecodeJpegBuffer(ctx, bytes, size, 1, [](int, int) { return 8; });
    });
    const double loader = ChildPeakMb([&] { starsail::LoadPictureBytes(bytes, size); });
    const double unguarded = ChildPeakMb([&] {
        tjhandle tj = tjInitDecompress();
        const int w = (side + 7) / 8;
        std::vector<unsigned char> out(size_t(w) * size_t(w) * 3);
        tjDecompress2(tj, bytes, (unsigned long)size, out.data(), w, w * 3, w, TJPF_BGR, 0);
        tjDestroy(tj);
    });
    std::printf("| load | peak resident memory | above an idle child |\n|---|---|---|\n");
    std::printf("| idle child | %.1f MB | |\n", idle);
    std::printf("| player's decoder (DecodeJpegBuffer, 1/8 scale) | %.1f MB | %.1f MB |\n", decoder, decoder - idle);
    std::printf("| preview's loader (LoadPictureBytes) | %.1f MB | %.1f MB |\n", loader, loader - idle);
    std::printf("| unguarded TurboJPEG at 1/8 scale | %.1f MB | %.1f MB |\n", unguarded, unguarded - idle);
    return 0;
}
