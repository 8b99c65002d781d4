// The maker's picture list with many photos: how long adding them takes on the window's thread,
// how long until every thumbnail has come from the worker threads, and how late a 10 ms timer of
// the window fires meanwhile (the window's responsiveness).
//
//     build/bench/thumbnails [COUNT [WxH]]      (default 300 photos of 4000x3000)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <turbojpeg.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QTimer>

#include "PictureModel.h"
#include "Thumbnails.h"
#include "platform/Files.h"

namespace {

// A photo-like JPEG: smooth colour fields and fine detail, so it costs what a real photo costs.
std::string Photo(int w, int h, int seed)
{
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            p[0] = (unsigned char)((x * 255 / w + seed * 37) & 255);
            p[1] = (unsigned char)((y * 255 / h + seed * 11) & 255);
            p[2] = (unsigned char)(((x ^ y) + seed) & 255);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 88, 0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    int w = 4000, h = 3000;
    if (argc > 2) std::sscanf(argv[2], "%dx%d", &w, &h);

    namespace fs = std::filesystem;
    const fs::path dir = fs::path(starsail::PrivateTempDirectory()) / "bench-thumbnails";
    fs::create_directories(dir);
    std::vector<std::string> paths;
    std::printf("writing %d photos of %dx%d…\n", count, w, h);
    for (int i = 0; i < count; ++i) {
        const fs::path p = dir / ("photo-" + std::to_string(i) + ".jpg");
        paths.push_back(p.string());
        if (fs::exists(p)) continue;
        std::ofstream(p, std::ios::binary) << Photo(w, h, i % 16);  // 16 distinct pictures, each file its own
    }

    starsail::maker::MakerProject project;
    starsail::maker::ThumbnailLoader loader(QSize(128, 96));
    starsail::maker::PictureModel model(project, loader);
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setModel(&model);
    view.resize(900, 600);
    view.show();

    QElapsedTimer clock;
    clock.start();
    model.AddFiles(paths);
    const double addMs = double(clock.nsecsElapsed()) / 1e6;
    model.RequestAll();
    const double requestMs = double(clock.nsecsElapsed()) / 1e6 - addMs;

    // A 10 ms timer: how late it fires tells how long the window's thread was busy.
    std::vector<double> lateness;
    QElapsedTimer tick;
    tick.start();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, double(tick.nsecsElapsed()) / 1e6 - 10.0));
        tick.restart();
    });
    timer.start(10);
    double doneMs = 0;
    QObject::connect(&model, &starsail::maker::PictureModel::ThumbnailArrived, [&] {
        if (model.ThumbnailCount() == count && doneMs == 0) {
            doneMs = double(clock.nsecsElapsed()) / 1e6;
            QTimer::singleShot(0, &app, &QApplication::quit);
        }
    });
    app.exec();

    std::sort(lateness.begin(), lateness.end());
    const auto pct = [&](double q) {
        return lateness.empty() ? 0.0 : lateness[size_t(q * double(lateness.size() - 1))];
    };
    std::printf("photos: %d of %dx%d, %d thumbnail threads\n", count, w, h,
                std::max(1, std::min(4, QThread::idealThreadCount() - 1)));
    std::printf("list filled (window thread): %.1f ms; thumbnails asked: %.1f ms\n", addMs, requestMs);
    std::printf("all thumbnails in: %.0f ms (%.1f ms a photo)\n", doneMs, doneMs / count);
    std::printf("10 ms timer late by: median %.1f ms, 99%% %.1f ms, worst %.1f ms (%zu ticks)\n", pct(0.5), pct(0.99),
                lateness.empty() ? 0.0 : lateness.back(), lateness.size());
    fs::remove_all(dir);
    return 0;
}
