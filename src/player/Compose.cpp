#include "player/Compose.h"

#include <algorithm>
#include <optional>

#include <QImage>
#include <QString>

#include "package/Pictures.h"
#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/PixelBuffer.h"

namespace starsail {

namespace {

void StretchWhole(Surface& dst, int x, int y, int w, int h, const PicturePixels& bitmap)
{
    if (!bitmap.pixels) return;
    StretchPixels(dst, x, y, w, h, *bitmap.pixels, 0, 0, bitmap.pixels->Width(), bitmap.pixels->Height());
}

// Colour channels of a stored colour value, as the gradient reads them.
struct Channels {
    int red, green, blue;
};
Channels ChannelsOf(int32_t value)
{
    const uint32_t v = uint32_t(value);
    return {int(v % 256), int((v / 256) % 256), int(std::min<uint32_t>(255, v / 65536))};
}

Colour ColourValue(const std::string& text) { return Colour(uint32_t(WholeNumber(text))) & 0xFFFFFF; }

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

// Error 480 is cleared and the next step follows; every other error leaves the composition.
template <typename F>
void Step(F&& step)
{
    OnRunError(step, [](const RunError& e) {
        if (e.Number() != err::CannotCreateImage) throw;
    });
}

// Scale factor of step 4, kept as single-precision text and read back in double precision.
double ScaleFactor(const SaverSettings& s, int picW, int picH, const ReferenceSet& ref, std::string* text)
{
    float f = s.PictureFit == "0" ? FitDownFactor(picW, picH, ref.refW, ref.refH)
                                  : FitUpFactor(picW, picH, ref.refW, ref.refH);
    if (f == 0.0f) f = FitDownFactor(picW, picH, ref.refW, ref.refH);
    const std::string kept = FormatSingle(f);
    if (text) *text = kept;
    return DecimalNumber(kept);
}

struct TextPlace {
    TextRect rect;
    TextAlign align;
};

std::optional<TextPlace> PlaceRect(int place, int W, int H, int fontSize)
{
    const int band = Nearest(fontSize * 1.4);
    const int bottomTop = Nearest(H - fontSize * 1.4);
    switch (place) {
    case 0: return TextPlace{{0, 0, W, band}, TextAlign::Centre};
    case 1: return TextPlace{{20, 0, W, band}, TextAlign::Left};
    case 2: return TextPlace{{0, 0, W - 20, band}, TextAlign::Right};
    case 3: return TextPlace{{0, bottomTop, W, H}, TextAlign::Centre};
    case 4: return TextPlace{{20, bottomTop, W, H}, TextAlign::Left};
    case 5: return TextPlace{{0, bottomTop, W - 20, H}, TextAlign::Right};
    case 6:
        return TextPlace{{0, Nearest((H - fontSize * 1.4) / 2), W, Nearest((H + fontSize * 1.4) / 2)},
                         TextAlign::Centre};
    default: return std::nullopt;
    }
}

}  // namespace

float FitDownFactor(double a, double b, double c, double d)
{
    if (b == 0) RaiseError(a == 0 ? err::Overflow : err::DivisionByZero);
    if (d == 0) RaiseError(c == 0 ? err::Overflow : err::DivisionByZero);
    double factor;
    if (c / d > a / b) factor = b < d ? 1.0 : d / b;
    else factor = a < c ? 1.0 : c / a;
    if (factor == 0) factor = 1;
    return float(factor);
}

float FitUpFactor(double a, double b, double c, double d)
{
    if (b == 0) RaiseError(a == 0 ? err::Overflow : err::DivisionByZero);
    if (d == 0) RaiseError(c == 0 ? err::Overflow : err::DivisionByZero);
    if (c / d > a / b) return b <= d ? float(d / b) : 0.0f;
    if (a == 0) RaiseError(err::DivisionByZero);
    return a <= c ? float(c / a) : 0.0f;
}

ReferenceSet ScreenCanvas(const PlayerSurfaces& surfaces)
{
    const Surface& target = surfaces.PicSource;
    if (target.Width() < 1 || target.Height() < 1) return SmallReferenceSet();
    return CanvasSet(target.Width(), target.Height());
}

void ComposePicture(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state)
{
    ComposePicture(ctx, surfaces, picture, state, ScreenCanvas(surfaces));
}

void ComposePicture(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state,
                    const ReferenceSet& canvasSet)
{
    SaverSettings& s = ctx.settings;
    Surface& canvas = surfaces.PicTmp;
    Surface& background = surfaces.P4;
    Surface& target = surfaces.PicSource;
    const ReferenceSet& ref = canvasSet;

    // 1. Canvas size.
    ctx.time.LetEventsRun();
    Step([&] { canvas.SetSizeTwips(double(ref.refW) * kTwipsPerPixel, double(ref.refH) * kTwipsPerPixel); });
    Step([&] { background.SetSizeTwips(double(ref.refW) * kTwipsPerPixel, double(ref.refH) * kTwipsPerPixel); });

    // 2. Background at canvas size.
    Step([&] {
        if (s.BackgroundMode == "3") {
            const std::string entry0 = s.Embedded() ? std::string("0") : s.Entries.At(0);
            const PicturePixels bg =
                LoadShowPicture(ctx, entry0, [&](int w, int h) { return ChooseJpegScale(w, h, ref.refW, ref.refH); });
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

    // 3 to 5. Load, fit and place the picture. A JPEG is decoded no larger than it is drawn.
    PicturePixels bitmap;
    double scale = 0;
    Step([&] {
        auto chooser = [&](int w, int h) {
            const double f = ScaleFactor(s, w, h, ref, nullptr);
            return ChooseJpegScale(w, h, Nearest(f * w), Nearest(f * h));
        };
        std::optional<PicturePixels> early = state.ahead ? state.ahead->Take(ctx, picture, ref) : std::nullopt;
        bitmap = early ? *early : LoadShowPicture(ctx, picture, chooser);
    });
    Step([&] { scale = ScaleFactor(s, bitmap.width, bitmap.height, ref, &state.scaleFactor); });
    Step([&] {
        const int x0 = Nearest((ref.refW - scale * bitmap.width) / 2);
        const int y0 = Nearest((ref.refH - scale * bitmap.height) / 2);
        StretchWhole(canvas, x0, y0, Nearest(scale * bitmap.width), Nearest(scale * bitmap.height), bitmap);
    });
    LetDecodedPictureGo(ctx);
    ctx.time.LetEventsRun();

    // 6. Per-picture values.
    Step([&] {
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

    // 7. Frame.
    Step([&] {
        if (state.frameStyle > 0) ApplyFrame(ctx, surfaces, state.frameStyle, ref);
    });

    // 8. The canvas onto the screen-sized PicSource.
    Step([&] {
        if (target.Width() == ref.refW && target.Height() == ref.refH) {
            target.Copy(0, 0, ref.refW, ref.refH, canvas, 0, 0);
        } else {
            PixelBuffer screen;
            ReadSurfacePixels(canvas, screen);
            StretchPixels(target, 0, 0, target.Width(), target.Height(), screen, 0, 0, ref.refW, ref.refH);
        }
        ctx.time.LetEventsRun();
    });

    // 9. The picture text at half the caption size; the size is restored whatever happens.
    Step([&] {
        target.SetFontSize(std::max(1, Nearest(DecimalNumber(s.FontSize) / 2)));
        target.SetForeColor(ColourValue(s.TextColor));
        if (!state.pictureText.empty()) {
            const int fs = WholeNumber(s.FontSize);
            if (auto place = PlaceRect(state.textPlace, target.Width(), target.Height(), fs))
                target.DrawText(QString::fromStdString(state.pictureText), place->rect, place->align, false);
        }
    });
    Step([&] { target.SetFontSize(WholeNumber(s.FontSize)); });
}

struct PictureAhead::Job {
    std::string picture;
    ReferenceSet canvas;
    SaverContext ctx{true};  // its own decoder state; no events, no waits
    PicturePixels pixels;
    bool ok = false;
};

PictureAhead::PictureAhead() = default;
PictureAhead::~PictureAhead() { Drop(); }

void PictureAhead::Start(const SaverContext& ctx, const std::string& picture, const ReferenceSet& canvas)
{
    Drop();
    auto job = std::make_unique<Job>();
    job->picture = picture;
    job->canvas = canvas;
    job->ctx.settings = ctx.settings;
    job->ctx.start = ctx.start;
    job->ctx.start.WorkDirLock = -1;  // the lock stays the show's own
    job->ctx.options = ctx.options;
    Job* j = job.get();
    try {
        worker_ = std::thread([j] {
            try {
                const SaverSettings& s = j->ctx.settings;
                auto chooser = [&](int w, int h) {
                    const double f = ScaleFactor(s, w, h, j->canvas, nullptr);
                    return ChooseJpegScale(w, h, Nearest(f * w), Nearest(f * h));
                };
                j->pixels = LoadShowPicture(j->ctx, j->picture, chooser);
                j->ok = j->pixels.pixels != nullptr;
            } catch (...) {
                j->ok = false;  // the show thread decodes it again and meets the error itself
            }
        });
    } catch (const std::system_error&) {
        return;  // no thread: the show thread decodes as before
    }
    job_ = std::move(job);
}

std::optional<PicturePixels> PictureAhead::Take(SaverContext& ctx, const std::string& picture,
                                                const ReferenceSet& canvas)
{
    if (!job_) return std::nullopt;
    if (worker_.joinable()) worker_.join();
    std::unique_ptr<Job> job = std::move(job_);
    const ReferenceSet& c = job->canvas;
    if (!job->ok || job->picture != picture || c.refW != canvas.refW || c.refH != canvas.refH) return std::nullopt;
    PicturePixels out = job->pixels;
    if (out.pixels == &job->ctx.decode.DecodedJpeg) {
        std::swap(ctx.decode, job->ctx.decode);
        out.pixels = &ctx.decode.DecodedJpeg;
    } else if (out.pixels == &job->ctx.sharedPixels) {
        std::swap(ctx.sharedPixels, job->ctx.sharedPixels);
        out.pixels = &ctx.sharedPixels;
    } else {
        return std::nullopt;
    }
    ++taken_;
    return out;
}

void PictureAhead::Drop()
{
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
