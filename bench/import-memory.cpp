// Peak memory of converting pictures whose pixels dwarf their files: starsail-pack on a zero-filled
// PNG of 20000 x 20000 (1.2 MB), the same file four times with --jobs 8, shrunk with --max-pixels,
// a 631-byte JPEG whose header claims 65500 x 65500, a black lossless WebP of 16383 x 16383, and the
// maker's thumbnail of the PNG. Each runs in a process of its own; its peak resident memory is the
// kernel's (ru_maxrss).
//
//     build/bench/import-memory [STARSAIL-PACK]     (default: the starsail-pack of this build)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "Project.h"
#include "Thumbnails.h"

namespace fs = std::filesystem;

namespace {

// Most significant byte first, the order PNG uses for lengths, checksums and dimensions: 20000 is
// 0x4E20 and becomes 00 00 4E 20.
std::string Be32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)}; }

// The length field counts the data alone, while the checksum covers type and data, so those two
// are joined before crc32 runs. With empty data, as for IEND, the chunk is still 12 bytes long.
std::string Chunk(const char* type, const std::string& data)
{
    const std::string body = type + data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return Be32(uint32_t(data.size())) + body + Be32(crc);
}

// An all-black RGB PNG of n x n, deflated a row at a time.
void WriteZeroPng(const std::string& path, int n)
{
    // Zeroed fields leave the allocator hooks null, which makes zlib use its own defaults.
    z_stream z{};
    deflateInit(&z, 9);
    // One buffer serves every row: a leading filter byte of 0, then n black pixels. For n = 20000
    // that is 60001 bytes, against the roughly 1.2 GB the whole raw image would take.
    std::vector<unsigned char> row(size_t(n) * 3 + 1, 0), out(1 << 20);
    std::string idat;
    for (int y = 0; y < n; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == n ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer may mean deflate has more to deliver, so it is called
        // again with fresh space. Space left over means the row is consumed and, under Z_FINISH on
        // the last one, the stream is complete.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string ihdr = Be32(uint32_t(n)) + Be32(uint32_t(n));
    // The explicit length keeps the zero bytes; a plain C string would end after the second byte.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    std::ofstream(path, std::ios::binary)
        << std::string("\x89PNG\r\n\x1A\n", 8) << Chunk("IHDR", ihdr) << Chunk("IDAT", idat) << Chunk("IEND", "");
}

// A 16 x 16 JPEG whose frame header says w x h.
void WriteClaimingJpeg(const std::string& path, int w, int h)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    small.save(&buf, "JPEG");
    std::string jpeg = data.toStdString();
    // Starts after the two-byte start marker and walks from segment to segment. The bound keeps
    // the furthest byte patched below, i + 8, inside the data.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        const unsigned char marker = uint8_t(jpeg[i + 1]);
        // Baseline or progressive frame header. Height comes before width, each high byte first:
        // 65500 is written as FF DC. The compressed data still describes 16 x 16 pixels, so the
        // file stays small.
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 255), jpeg[i + 7] = char(w >> 8),
                     jpeg[i + 8] = char(w & 255);
            break;
        }
        // A segment's length includes its own two bytes but not the marker's two: a length of 16
        // at offset 2 leads to offset 20.
        i += 2 + ((size_t(uint8_t(jpeg[i + 2])) << 8) | uint8_t(jpeg[i + 3]));
    }
    std::ofstream(path, std::ios::binary) << jpeg;
}

// A status of 0 is success; otherwise it is the child's exit code, or 128 plus the signal that
// ended it, such as 137 for signal 9.
struct Run {
    double seconds = 0;
    long peakMb = 0;
    int status = 0;
};

// Forks, runs body in the child and makes its return value the exit status. Since wait4 reports
// usage for that one child, earlier runs don't raise the figure.
template <typename F>
Run InChild(F&& body)
{
    // Text still buffered at the fork would be copied into the child and written a second time
    // when Pack's freopen flushes the stream.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // Leaves without running exit handlers or flushing the buffers inherited from the parent.
    if (pid == 0) _exit(body());
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    // Linux gives ru_maxrss in kilobytes, hence the division to reach MB.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), use.ru_maxrss / 1024,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

Run Pack(const std::string& pack, const std::vector<std::string>& args)
{
    return InChild([&] {
        std::vector<char*> argv{const_cast<char*>(pack.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // Silences the tool's standard output so that it can't mix with the results; its error
        // output still shows.
        if (!freopen("/dev/null", "w", stdout)) return 127;
        execv(pack.c_str(), argv.data());
        // Reached only when execv fails, since on success the tool replaces this process.
        return 127;
    });
}

void Print(const char* what, const Run& r)
{
    std::printf("%-52s %7ld MB %7.1f s%s\n", what, r.peakMb, r.seconds, r.status ? "  (failed)" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    // Two levels up from the running binary: build/bench/import-memory leads to
    // build/starsail-pack.
    const std::string pack =
        argc > 1 ? argv[1] : (fs::canonical("/proc/self/exe").parent_path().parent_path() / "starsail-pack").string();
    // The process id keeps simultaneous runs out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("import-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "zero.png").string(), jpeg = (dir / "claims.jpg").string();
    WriteZeroPng(png, 20000);
    WriteClaimingJpeg(jpeg, 65500, 65500);
    const std::string webp = (dir / "black.webp").string();
    InChild([&] {  // its 800 MB of pixels stay out of this process
        std::vector<uint8_t> black(size_t(16383) * 16383 * 3, 0);
        uint8_t* out = nullptr;
        const size_t size = WebPEncodeLosslessRGB(black.data(), 16383, 16383, 16383 * 3, &out);
        std::ofstream(webp, std::ios::binary).write(reinterpret_cast<char*>(out), std::streamsize(size));
        WebPFree(out);
        return size > 0 ? 0 : 1;
    });
    std::vector<std::string> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back((dir / ("zero" + std::to_string(i) + ".png")).string());
        fs::copy_file(png, four.back());
    }
    const std::string out = (dir / "out.scr").string();
    std::printf("%s: %lld bytes, %s: %lld bytes\n", png.c_str(), (long long)fs::file_size(png), jpeg.c_str(),
                (long long)fs::file_size(jpeg));

    Print("pack the 20000x20000 PNG", Pack(pack, {"-o", out, png}));
    std::vector<std::string> args{"-o", out, "--jobs", "8"};
    args.insert(args.end(), four.begin(), four.end());
    Print("pack it four times, --jobs 8", Pack(pack, args));
    Print("pack it with --max-pixels 2000000", Pack(pack, {"-o", out, "--max-pixels", "2000000", png}));
    Print("pack a 631-byte JPEG claiming 65500x65500", Pack(pack, {"-o", out, jpeg}));
    Print(("pack the 16383x16383 WebP (" + std::to_string(fs::file_size(webp)) + " bytes)").c_str(),
          Pack(pack, {"-o", out, webp}));
    // A forked child starts out with memory shared from this process, which counts towards its
    // peak. The thumbnail run calls no exec, so its figure has to be read against this one.
    Print("process start alone (the floor of the next line)", InChild([] { return 0; }));
    // A square picture fitted into 128 x 96 is limited by the height, giving 96 x 96; any other
    // size marks the row as failed.
    Print("maker thumbnail of the PNG (128x96)", InChild([&] {
              const starsail::maker::Thumbnail t =
                  starsail::maker::MakeThumbnail(starsail::maker::FileOnDisk(png), QSize(128, 96));
              return t.image.size() == QSize(96, 96) ? 0 : 1;
          }));
    fs::remove_all(dir);
    return 0;
}
