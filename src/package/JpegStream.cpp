// A JPEG decoded row by row on a thread of its own while the caller stretches the rows.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "package/PictureParts.h"

namespace starsail::pictures {

namespace {

// Errors of a whole decode jump back; warnings (a file cut short, a damaged stretch of data) go
// on, and a progressive picture of more than 500 scans fails, as they do in TurboJPEG's decode.
struct DecodeErrors {
    HeaderErrors errors;
    jpeg_progress_mgr progress;
};
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        LeaveOnError(cinfo);
}

// Where decoded rows go: room(n) gives space for up to n rows (a row every stride bytes; fewer
// rows may be granted, never 0), given(n) hands on the rows just decoded into it.
struct RowSink {
    std::function<uint8_t*(int& n)> room;
    std::function<void(int n)> given;
    size_t stride = 0;
};

// The rows of the decode of DecodeJpegBuffer, top to bottom: the same library, colours, DCT and
// upsampling as TurboJPEG's, so the same pixels. False when the decode failed (what TurboJPEG
// reports as an error, not a warning).
bool DecodeScanlines(const uint8_t* bytes, int64_t size, const JpegPlan& plan, const RowSink& sink)
{
    jpeg_decompress_struct cinfo;
    DecodeErrors errors;
    cinfo.err = jpeg_std_error(&errors.errors.pub);
    errors.errors.pub.error_exit = LeaveOnError;
    errors.errors.pub.emit_message = NoMessage;
    errors.progress = jpeg_progress_mgr{};
    errors.progress.progress_monitor = LimitScans;
    if (setjmp(errors.errors.back) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &errors.progress;
    jpeg_mem_src(&cinfo, bytes, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(plan.scale);
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != plan.tw || int(cinfo.output_height) != plan.th) LeaveOnError(j_common_ptr(&cinfo));
    constexpr int kRun = 16;
    JSAMPROW rows[kRun];
    while (cinfo.output_scanline < cinfo.output_height) {
        int n = std::min<int>(kRun, int(cinfo.output_height - cinfo.output_scanline));
        uint8_t* at = sink.room(n);
        for (int i = 0; i < n; ++i) rows[i] = at + size_t(i) * sink.stride;
        int got = 0;
        while (got < n) {
            const int r = int(jpeg_read_scanlines(&cinfo, rows + got, JDIMENSION(n - got)));
            if (r <= 0) LeaveOnError(j_common_ptr(&cinfo));
            got += r;
        }
        sink.given(n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The decode runs on a thread of its own and hands its rows over through a small ring, while this
// thread stretches them: the two take about as long. A decode that fails gives what a black
// target gives.
void DecodeRowsInto(const uint8_t* bytes, int64_t size, const JpegPlan& plan, RowStretch& stretch)
{
    constexpr int kRingRows = 64;
    const size_t stride = size_t(plan.tw) * 3 + 4;  // the stretch reads a byte past the last pixel
    std::vector<uint8_t> ring(stride * kRingRows, 0);
    std::mutex m;
    std::condition_variable changed;
    int64_t decoded = 0, stretched = 0;
    bool finished = false;
    RowSink sink;
    sink.stride = stride;
    sink.room = [&](int& n) {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return decoded - stretched < kRingRows; });
        const int at = int(decoded % kRingRows);
        n = std::min({n, int(kRingRows - (decoded - stretched)), kRingRows - at});
        return ring.data() + size_t(at) * stride;
    };
    sink.given = [&](int n) {
        {
            std::lock_guard<std::mutex> lock(m);
            decoded += n;
        }
        changed.notify_all();
    };
    bool ok = false;
    std::thread decoder;
    try {
        decoder = std::thread([&] {
            ok = DecodeScanlines(bytes, size, plan, sink);
            {
                std::lock_guard<std::mutex> lock(m);
                finished = true;
            }
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread: rows are stretched as they are decoded, one run at a time.
        std::vector<uint8_t> run(stride * 16, 0);
        RowSink here;
        here.stride = stride;
        here.room = [&](int&) { return run.data(); };
        here.given = [&](int n) {
            for (int i = 0; i < n; ++i) stretch.Push(run.data() + size_t(i) * stride);
        };
        if (!DecodeScanlines(bytes, size, plan, here)) stretch.Blacken();
        return;
    }
    for (;;) {
        int64_t from = 0, to = 0;
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return decoded > stretched || finished; });
            if (decoded == stretched) break;
            from = stretched;
            to = decoded;
        }
        for (int64_t r = from; r < to; ++r) stretch.Push(ring.data() + size_t(r % kRingRows) * stride);
        {
            std::lock_guard<std::mutex> lock(m);
            stretched = to;
        }
        changed.notify_all();
    }
    decoder.join();
    if (!ok) stretch.Blacken();
}

}  // namespace

// A colour or grey JPEG stored upright, decoded at a scale the decoder has, goes row by row into
// the stretch that target gives; the decoder then holds the state of a parked picture (its size,
// scale and the caller's source), without pixels. False leaves everything as it was: the caller
// decodes it whole.
bool StreamJpeg(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale, const JpegScaleChooser& choose,
                const JpegRowTarget& target)
{
    if (!bytes || size <= 0 || uint64_t(size) > uint64_t(~0ul)) return false;
    TurboHandle tj;
    if (!tj.h) return false;
    const std::optional<JpegPlan> plan = PlanJpeg(tj.h, bytes, size, scale, choose);
    if (!plan || !plan->readable || plan->orientation != 1 || IsCmyk(*plan)) return false;
    const std::unique_ptr<RowStretch> stretch = target(plan->w, plan->h, plan->tw, plan->th);
    if (!stretch) return false;
    ReleaseDecodeTarget(ctx);
    DecodeState& d = ctx.decode;
    d.HasDecodedJpeg = true;
    d.Parked = true;
    d.SourceScale = plan->scale;
    d.FullWidth = plan->w;
    d.FullHeight = plan->h;
    DecodeRowsInto(bytes, size, *plan, *stretch);
    return true;
}

}  // namespace starsail::pictures
