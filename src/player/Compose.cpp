#include "player/Compose.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <QImage>
#include <QString>

#include "captions/Captions.h"
#include "package/Pictures.h"
#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/PixelBuffer.h"

namespace starsail {

namespace {

void StretchWhole(Surface& dst, int x, int y, int w, int h, const PicturePixels& bitmap)
{
    if (!bitmap.pixels) return;
    // The source is the buffer's own size, not bitmap.width and height, because a JPEG may have
    // been decoded at a reduced scale.
    StretchPixels(dst, x, y, w, h, *bitmap.pixels, 0, 0, bitmap.pixels->Width(), bitmap.pixels->Height());
}

// Colour channels of a stored colour value, as the gradient reads them.
struct Channels {
    int red, green, blue;
};
Channels ChannelsOf(int32_t value)
{
    const uint32_t v = uint32_t(value);
    // Red is the lowest byte. Blue takes all the bits above the lower two bytes and is capped, so
    // 0x01000000 reads as blue 255, where the mask in ColourValue would give 0.
    return {int(v % 256), int((v / 256) % 256), int(std::min<uint32_t>(255, v / 65536))};
}

Colour ColourValue(const std::string& text) { return Colour(uint32_t(WholeNumber(text))) & 0xFFFFFF; }

// Paints 100 horizontal bands. Band i is i percent of the way to the bottom colour, so a channel
// going from 0 to 200 starts at 2 in the first band and reaches exactly 200 in the last.
void PaintGradient(Surface& s, int32_t topValue, int32_t bottomValue)
{
    const Channels top = ChannelsOf(topValue), bottom = ChannelsOf(bottomValue);
    const float height = float(s.Height());
    const double width = s.Width();
    auto mix = [](int t, int b, int i) { return Nearest(double(b - t) * i / 100.0 + t); };
    for (int i = 1; i <= 100; ++i) {
        const Colour c =
            Rgb(mix(top.red, bottom.red, i), mix(top.green, bottom.green, i), mix(top.blue, bottom.blue, i));
        s.FillBox(0, height * float(i - 1) / 100.0f, width, height * float(i) / 100.0f, c);
    }
}

// Once drawn, a picture's pixels are not needed until it is asked for again: the decoder's picture
// is parked (decoded anew if a broken JPEG later shows it again) and the shared buffer is freed.
void LetDecodedPictureGo(SaverContext& ctx)
{
    ParkDecodedJpeg(ctx);
    ctx.sharedPixels.Free();
}

// Errors 480 cleared on this thread: a composition ahead that met one is composed again in its place.
thread_local int tClearedErrors = 0;

// Runs a step of the composition: error 480 (an image cannot be created) is cleared and the next
// step follows; every other error leaves the composition.
template <typename F>
void ClearingImageErrors(F&& step)
{
    OnRunError(step, [](const RunError& e) {
        if (e.Number() != err::CannotCreateImage) throw;
        ++tClearedErrors;
    });
}

// The picture's scale factor: fitted down (PictureFit "0") or up, and down after all when up gives
// 0 (larger than the canvas in its limiting direction). Kept as single-precision text and read back
// in double precision.
double ScaleFactor(const SaverSettings& s, int picW, int picH, const ReferenceSet& ref, std::string* text)
{
    float f = s.PictureFit == "0" ? FitDownFactor(picW, picH, ref.refW, ref.refH)
                                  : FitUpFactor(picW, picH, ref.refW, ref.refH);
    // FitUpFactor gives 0 for a picture too large to enlarge: 1600 x 1200 on 800 x 600 gets 0
    // there and 0.5 here.
    if (f == 0.0f) f = FitDownFactor(picW, picH, ref.refW, ref.refH);
    // Going through text makes the drawn scale equal the reported one: 800 / 1200 becomes
    // 0.6666667, not the nearest double to two thirds.
    const std::string kept = FormatSingle(f);
    if (text) *text = kept;
    return DecimalNumber(kept);
}

struct TextPlace {
    TextRect rect;
    TextAlign align;
};

// The rectangle of a place on a W x H target. Its lengths (the band of FontSize x 1.4, the margin
// of 20 pixels) are those of a 1024 x 768 screen, scaled per axis onto any other canvas.
std::optional<TextPlace> PlaceRect(int place, int W, int H, int fontSize, const CanvasScale& canvas)
{
    const double sx = canvas.X(), band14 = fontSize * 1.4 * canvas.Y();
    const int band = Nearest(band14);
    const int bottomTop = Nearest(H - band14);
    const int margin = Nearest(20 * sx);
    switch (place) {
    case 0: return TextPlace{{0, 0, W, band}, TextAlign::Centre};
    case 1: return TextPlace{{margin, 0, W, band}, TextAlign::Left};
    case 2: return TextPlace{{0, 0, W - margin, band}, TextAlign::Right};
    case 3: return TextPlace{{0, bottomTop, W, H}, TextAlign::Centre};
    case 4: return TextPlace{{margin, bottomTop, W, H}, TextAlign::Left};
    case 5: return TextPlace{{0, bottomTop, W - margin, H}, TextAlign::Right};
    case 6: return TextPlace{{0, Nearest((H - band14) / 2), W, Nearest((H + band14) / 2)}, TextAlign::Centre};
    default: return std::nullopt;
    }
}

}  // namespace

float FitDownFactor(double a, double b, double c, double d)
{
    // Floating-point division by zero would yield infinity or NaN without an error, so both ratios
    // are checked first: 0 / 0 raises Overflow, any other n / 0 DivisionByZero.
    if (b == 0) RaiseError(a == 0 ? err::Overflow : err::DivisionByZero);
    if (d == 0) RaiseError(c == 0 ? err::Overflow : err::DivisionByZero);
    double factor;
    // A canvas relatively wider than the picture is limited by height, otherwise by width.
    if (c / d > a / b) factor = b < d ? 1.0 : d / b;
    else factor = a < c ? 1.0 : c / a;
    // A canvas without width gives 0 here, which would shrink the picture to nothing.
    if (factor == 0) factor = 1;
    return float(factor);
}

float FitUpFactor(double a, double b, double c, double d)
{
    if (b == 0) RaiseError(a == 0 ? err::Overflow : err::DivisionByZero);
    if (d == 0) RaiseError(c == 0 ? err::Overflow : err::DivisionByZero);
    // The limiting side may equal the canvas side, giving factor 1. A 500 x 300 picture on 800 x
    // 600 is limited by width and gets 1.6.
    if (c / d > a / b) return b <= d ? float(d / b) : 0.0f;
    if (a == 0) RaiseError(err::DivisionByZero);
    return a <= c ? float(c / a) : 0.0f;
}

ReferenceSet ScreenCanvas(const PlayerSurfaces& surfaces)
{
    const Surface& target = surfaces.PicSource;
    // CanvasSet raises an error for a side below 1, so an unsized PicSource must not reach it.
    if (target.Width() < 1 || target.Height() < 1) return SmallReferenceSet();
    return CanvasSet(target.Width(), target.Height());
}

void ComposePicture(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state)
{
    ComposePicture(ctx, surfaces, picture, state, ScreenCanvas(surfaces));
}

namespace {

// Where a picture of picW x picH goes on the canvas: scaled and centred.
struct Placed {
    int x, y, w, h;
};
Placed PlaceOnCanvas(double scale, int picW, int picH, const ReferenceSet& ref)
{
    return {Nearest((ref.refW - scale * picW) / 2), Nearest((ref.refH - scale * picH) / 2), Nearest(scale * picW),
            Nearest(scale * picH)};
}

// Loads the picture's pixels, a JPEG decoded no larger than it is drawn. With a canvas, a JPEG that
// can stream is scaled and placed onto it as it decodes, so the decoded picture is never held whole.
PicturePixels LoadToFit(SaverContext& ctx, const std::string& picture, const ReferenceSet& ref,
                        Surface* canvas = nullptr)
{
    const SaverSettings& s = ctx.settings;
    auto chooser = [&](int w, int h) {
        const double f = ScaleFactor(s, w, h, ref, nullptr);
        return ChooseJpegScale(w, h, Nearest(f * w), Nearest(f * h));
    };
    JpegRowTarget stream;
    if (canvas)
        stream = [&](int picW, int picH, int decodedW, int decodedH) {
            const Placed at = PlaceOnCanvas(ScaleFactor(s, picW, picH, ref, nullptr), picW, picH, ref);
            return std::make_unique<RowStretch>(*canvas, at.x, at.y, at.w, at.h, decodedW, decodedH);
        };
    return LoadShowPicture(ctx, picture, chooser, stream);
}

// Everything but the picture text: the canvas and background at the canvas size, the picture fitted
// and centred on the background, its per-picture values and frame, then PicSource. False when a
// load gave no picture (what is drawn then depends on what the surfaces held before).
bool ComposeCanvas(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state,
                   const ReferenceSet& ref)
{
    SaverSettings& s = ctx.settings;
    Surface& canvas = surfaces.PicTmp;
    Surface& background = surfaces.P4;
    Surface& target = surfaces.PicSource;
    bool loaded = true;

    // The canvas and the background surface at the canvas size.
    ctx.time.LetEventsRun();
    ClearingImageErrors(
        [&] { canvas.SetSizeTwips(double(ref.refW) * kTwipsPerPixel, double(ref.refH) * kTwipsPerPixel); });
    ClearingImageErrors(
        [&] { background.SetSizeTwips(double(ref.refW) * kTwipsPerPixel, double(ref.refH) * kTwipsPerPixel); });

    // The background on both: the background picture stretched over them (mode "3"), a gradient
    // in a hundred bands (mode "2"), else the solid colour.
    ClearingImageErrors([&] {
        if (s.BackgroundMode == "3") {
            const std::string entry0 = s.Embedded() ? std::string("0") : s.Entries.At(0);
            const PicturePixels bg =
                LoadShowPicture(ctx, entry0, [&](int w, int h) { return ChooseJpegScale(w, h, ref.refW, ref.refH); });
            if (!bg.pixels) loaded = false;
            StretchWhole(background, 0, 0, ref.refW, ref.refH, bg);
            StretchWhole(canvas, 0, 0, ref.refW, ref.refH, bg);
            LetDecodedPictureGo(ctx);
        } else if (s.BackgroundMode == "2") {
            background.SetDrawWidth(2);
            PaintGradient(background, WholeNumber(s.GradientTopColor), WholeNumber(s.BackgroundColor));
            canvas.Copy(0, 0, ref.refW, ref.refH, background, 0, 0);
        } else {
            const Colour c = ColourValue(s.BackgroundColor);
            background.SetBackColor(c);
            canvas.SetBackColor(c);
        }
    });
    ctx.time.LetEventsRun();

    // Load the picture, then scale it to fit and centre it on the canvas.
    PicturePixels bitmap;
    double scale = 0;
    ClearingImageErrors([&] {
        const PicturePixels got = LoadToFit(ctx, picture, ref, &canvas);
        if (!got.pixels && !got.streamed) loaded = false;
        bitmap = got;
    });
    ClearingImageErrors([&] { scale = ScaleFactor(s, bitmap.width, bitmap.height, ref, &state.scaleFactor); });
    ClearingImageErrors([&] {
        const Placed at = PlaceOnCanvas(scale, bitmap.width, bitmap.height, ref);
        StretchWhole(canvas, at.x, at.y, at.w, at.h, bitmap);
    });
    LetDecodedPictureGo(ctx);
    ctx.time.LetEventsRun();

    // The picture's frame, text and text place: by entry number in an embedded package, by its
    // exact path (the last entry that matches) in a linked one.
    ClearingImageErrors([&] {
        if (s.Embedded()) {
            const int32_t k = WholeNumber(picture);
            state.frameStyle = WholeNumber(s.PictureFrames.At(k));
            state.pictureText = s.PictureTexts.At(k);
            state.textPlace = WholeNumber(s.PictureTextPlaces.At(k));
        } else {
            for (int32_t i = 1; i <= s.PictureCount; ++i) {
                if (s.Entries.At(i) != picture) continue;
                state.frameStyle = WholeNumber(s.PictureFrames.At(i));
                state.pictureText = s.PictureTexts.At(i);
                state.textPlace = WholeNumber(s.PictureTextPlaces.At(i));
            }
        }
    });

    // Its frame, when it has one.
    ClearingImageErrors([&] {
        if (state.frameStyle > 0) ApplyFrame(ctx, surfaces, state.frameStyle, ref);
    });

    // The canvas onto the screen-sized PicSource, stretched when their sizes differ.
    ClearingImageErrors([&] {
        if (target.Width() == ref.refW && target.Height() == ref.refH) {
            target.ShareCopy(canvas);
        } else {
            PixelBuffer screen;
            ReadSurfacePixels(canvas, screen);
            StretchPixels(target, 0, 0, target.Width(), target.Height(), screen, 0, 0, ref.refW, ref.refH);
        }
        ctx.time.LetEventsRun();
    });
    return loaded;
}

// The picture text at half the caption size; the size is restored whatever happens. Sizes are
// those of a 1024 x 768 screen, scaled with the target's height (CaptionPoints), as the caption's.
void DrawPictureText(const SaverSettings& s, Surface& target, const ComposeState& state)
{
    const CanvasScale canvas =
        target.Width() > 0 && target.Height() > 0 ? CanvasScale{target.Width(), target.Height()} : CanvasScale{};
    ClearingImageErrors([&] {
        target.SetFontSize(CaptionPoints(std::max(1, Nearest(DecimalNumber(s.FontSize) / 2)), canvas));
        target.SetForeColor(ColourValue(s.TextColor));
        if (!state.pictureText.empty()) {
            const int fs = WholeNumber(s.FontSize);
            if (auto place = PlaceRect(state.textPlace, target.Width(), target.Height(), fs, canvas))
                target.DrawText(QString::fromStdString(state.pictureText), place->rect, place->align, false);
        }
    });
    ClearingImageErrors([&] { target.SetFontSize(CaptionPoints(WholeNumber(s.FontSize), canvas)); });
}

}  // namespace

void ComposePicture(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state,
                    const ReferenceSet& canvasSet)
{
    if (!state.ahead || !state.ahead->Take(ctx, surfaces, state, picture, canvasSet))
        ComposeCanvas(ctx, surfaces, picture, state, canvasSet);
    DrawPictureText(ctx.settings, surfaces.PicSource, state);
}

struct PictureAhead::Job {
    std::string picture;
    ReferenceSet canvas;
    int targetW = 0, targetH = 0;
    SaverContext ctx{true};  // its own decoder state; no events, no waits
    PlayerSurfaces surfaces;
    ComposeState state;
    bool ok = false;
    int64_t startNs = 0, endNs = 0;
};

namespace {
int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The composed pixels take the place of a surface's own, whose memory is returned for freeing.
QImage TakeSurface(Surface& to, Surface& from, bool backColour, bool drawWidth)
{
    if (drawWidth) to.SetDrawWidth(from.DrawWidth());
    return to.TakePixels(from, backColour ? std::optional<Colour>(from.BackColor()) : std::nullopt);
}
}  // namespace

// What a taken composition replaced: freeing a 4K screen's worth of pages costs milliseconds, which
// the show thread does not wait for.
struct PictureAhead::Garbage {
    std::vector<QImage> images;
    DecodeState decode;
    PixelBuffer shared;
};

PictureAhead::PictureAhead() = default;
PictureAhead::~PictureAhead()
{
    Drop();
    if (reaper_.joinable()) reaper_.join();
}

void PictureAhead::Start(CompositionInputs inputs, const PlayerSurfaces& surfaces, const ComposeState& state,
                         const std::string& picture, const ReferenceSet& canvas, int targetW, int targetH)
{
    Drop();
    auto job = std::make_unique<Job>();
    job->picture = picture;
    job->canvas = canvas;
    job->targetW = targetW;
    job->targetH = targetH;
    UseCompositionInputs(job->ctx, std::move(inputs));
    job->state = state;
    job->state.ahead = nullptr;
    // The picture streams into the canvas, the first one too: no decoded photo is held whole (a
    // 24-megapixel one would be 72 MB), only the decoder's working rows.
    // The mask strips are only read, and drawn at most once; the worker shares their pixels, or
    // draws its own when it starts before the load has drawn them.
    PlayerSurfaces& js = job->surfaces;
    js.PMask.Image() = surfaces.PMask.Image();
    js.PMask256.Image() = surfaces.PMask256.Image();
    js.PMaskCanvas.Image() = surfaces.PMaskCanvas.Image();
    js.maskCanvasW = surfaces.maskCanvasW;
    js.maskCanvasH = surfaces.maskCanvasH;
    js.maskTilesDrawn = surfaces.maskTilesDrawn;
    Job* j = job.get();
    try {
        worker_ = std::thread([j] {
            j->startNs = SteadyNs();
            try {
                tClearedErrors = 0;
                PlayerSurfaces& js = j->surfaces;
                if (j->canvas.strip != ReferenceSet::Strip::Canvas && js.PMask.Width() == 0) DrawFrameMasks(js);
                js.PicSource.Resize(j->targetW, j->targetH);
                const bool loaded = ComposeCanvas(j->ctx, j->surfaces, j->picture, j->state, j->canvas);
                // PicSource may share the canvas's pixels: the text drawn on it on the show thread
                // would copy them there, so they are copied here.
                if (!j->state.pictureText.empty()) (void)js.PicSource.Row(0);
                j->ok = loaded && tClearedErrors == 0;
            } catch (...) {
                j->ok = false;  // the show thread composes it again and meets the error itself
            }
            j->endNs = SteadyNs();
        });
    } catch (const std::system_error&) {
        return;  // no thread: the show thread composes as before
    }
    job_ = std::move(job);
}

bool PictureAhead::Take(SaverContext& ctx, PlayerSurfaces& surfaces, ComposeState& state, const std::string& picture,
                        const ReferenceSet& canvas)
{
    if (!job_) return false;
    const int64_t waitFrom = SteadyNs();
    if (worker_.joinable()) worker_.join();
    std::unique_ptr<Job> job = std::move(job_);
    lastWaitNs_ = SteadyNs() - waitFrom;
    lastStartNs_ = job->startNs;
    lastEndNs_ = job->endNs;
    const ReferenceSet& c = job->canvas;
    if (!job->ok || job->picture != picture || c.refW != canvas.refW || c.refH != canvas.refH ||
        job->targetW != surfaces.PicSource.Width() || job->targetH != surfaces.PicSource.Height())
        return false;

    // What the composition in place would leave: the three surfaces, the colours it sets, the
    // values of the picture and the decoder's state.
    ctx.time.LetEventsRun();
    PlayerSurfaces& js = job->surfaces;
    const std::string& mode = job->ctx.settings.BackgroundMode;
    const bool solid = mode != "2" && mode != "3";
    auto garbage = std::make_unique<Garbage>();
    garbage->images.push_back(TakeSurface(surfaces.PicTmp, js.PicTmp, solid, false));
    garbage->images.push_back(TakeSurface(surfaces.P4, js.P4, solid, mode == "2"));
    garbage->images.push_back(TakeSurface(surfaces.PicSource, js.PicSource, false, false));
    if (js.maskTilesDrawn != surfaces.maskTilesDrawn || js.maskCanvasW != surfaces.maskCanvasW ||
        js.maskCanvasH != surfaces.maskCanvasH) {
        garbage->images.push_back(surfaces.PMaskCanvas.TakePixels(js.PMaskCanvas));
        surfaces.maskCanvasW = js.maskCanvasW;
        surfaces.maskCanvasH = js.maskCanvasH;
        surfaces.maskTilesDrawn = js.maskTilesDrawn;
    }
    state.frameStyle = job->state.frameStyle;
    state.pictureText = job->state.pictureText;
    state.textPlace = job->state.textPlace;
    state.scaleFactor = job->state.scaleFactor;
    // A picture that decoded no JPEG leaves the last one as it was; the shared buffer is let go
    // after every picture.
    if (job->ctx.decode.HasDecodedJpeg) std::swap(ctx.decode, job->ctx.decode);
    garbage->decode = std::move(job->ctx.decode);
    garbage->shared = std::move(ctx.sharedPixels);
    ctx.sharedPixels.Free();
    if (reaper_.joinable()) reaper_.join();
    try {
        reaper_ = std::thread([g = std::move(garbage)] {});
    } catch (const std::system_error&) {
        // No thread: garbage is freed here as it goes.
    }
    ctx.time.LetEventsRun();
    ++taken_;
    return true;
}

void PictureAhead::AwaitFreed()
{
    if (reaper_.joinable()) reaper_.join();
}

void PictureAhead::Wait()
{
    if (worker_.joinable()) worker_.join();
}

void PictureAhead::Drop()
{
    // The worker writes through a raw pointer into the job, so it must have ended before the job
    // is freed.
    if (worker_.joinable()) worker_.join();
    job_.reset();
}

void PaintBackgroundPicture(SaverContext& ctx, PlayerSurfaces& surfaces)
{
    const SaverSettings& s = ctx.settings;
    Surface& dst = surfaces.PicDst;
    const int W = dst.Width(), H = dst.Height();
    const std::string entry0 = s.Embedded() ? std::string("0") : s.Entries.At(0);
    const PicturePixels bg = LoadShowPicture(ctx, entry0, [&](int w, int h) { return ChooseJpegScale(w, h, W, H); });
    StretchWhole(dst, 0, 0, W, H, bg);
    LetDecodedPictureGo(ctx);
}

}  // namespace starsail
