/*
 * Gives the harnesses one lasting Qt application and turns each input into a file whose path they
 * can open.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>

#include <QGuiApplication>

namespace starsail::fuzz {

void StartQt()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Both must be set before the application is built, and they replace any outside setting.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Static, so repeated calls build one application.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

const std::string& InputFile(std::string_view prefix, const uint8_t* data, size_t size)
{
    // The path is fixed on the first call; each later call overwrites the same file.
    static const std::string path = [] {
        const char* t = std::getenv("TMPDIR");
        return std::string(t && *t ? t : "/tmp") + "/starsail-fuzz-" + std::to_string(::getpid()) + ".scr";
    }();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    auto put = [&](const void* p, size_t n) {
        // write may take only part of the data, so the loop continues from done.
        for (size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, static_cast<const char*>(p) + done, n - done);
            if (w <= 0) std::abort();
            done += size_t(w);
        }
    };
    put(prefix.data(), prefix.size());
    put(data, size);
    ::close(fd);
    return path;
}

}  // namespace starsail::fuzz
