/*
 * Wraps the media module's plain-C table in an object that encodes one video. The constructor
 * fetches the table and opens an encoder, or throws, so the other methods use module_ and encoder_
 * unchecked. Frames and samples are handed on to the module, and its failure codes come back as
 * translated sentences through Words.
 */
#include "video/Mp4Writer.h"

#include <stdexcept>

#include "platform/MediaModule.h"
#include "platform/Translations.h"

namespace starsail {

// The disk-full sentence names path_ and drops the detail; kVideoStopped and unlisted codes fall
// to the default.
std::string Mp4Writer::Words(int failure, const std::string& detail) const
{
    switch (failure) {
    case kVideoOk: return {};
    case kVideoNoMuxer: return TrStd("starsail", "the MP4 writer is missing");
    case kVideoNoH264: return TrStd("starsail", "the H.264 encoder (libx264) is missing");
    case kVideoNoAac: return TrStd("starsail", "the AAC encoder is missing");
    case kVideoCannotStart:
        return TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "the encoder cannot start: %1"), detail);
    case kVideoDiskFull:
        return TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "cannot write %1: the disk is full"), path_);
    case kVideoCannotWrite:
        return TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "cannot write %1: %2"), path_, detail);
    case kVideoEncodeFailed: return TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "encoding failed: %1"), detail);
    case kVideoOutOfMemory: return TrStd("starsail", "out of memory");
    default: return TrStd("starsail", "stopped");
    }
}

Mp4Writer::Mp4Writer(const Settings& settings) : path_(settings.path)
{
    std::string why;
    auto entry = reinterpret_cast<VideoModuleEntry>(MediaModuleEntry(kVideoModuleEntry, &why));
    module_ = entry ? entry(kVideoModuleVersion) : nullptr;
    // An empty why is read as an entry that was found but gave no table for kVideoModuleVersion.
    if (!module_)
        throw std::runtime_error(why.empty() ? TrStd("starsail", "the video encoder is of another version") : why);
    int failure = kVideoOk;
    char detail[256] = {};
    encoder_ = module_->open(settings.path.c_str(), settings.width, settings.height, settings.fps, settings.audio,
                             &failure, detail, sizeof detail);
    if (!encoder_) throw std::runtime_error(Words(failure, detail));
}

Mp4Writer::~Mp4Writer()
{
    if (encoder_) module_->close(encoder_);
}

bool Mp4Writer::PushFrame(int64_t index, bool changed, const Draw& draw)
{
    // A lambda without captures converts to the plain function pointer the C table takes, and the
    // Draw travels as context. Only its address is passed, so it must outlive the module's use of
    // it.
    auto call = [](void* context, uint8_t* const planes[3], const int strides[3]) {
        (*static_cast<const Draw*>(context))(planes, strides);
    };
    return module_->pushFrame(encoder_, index, changed, call, const_cast<Draw*>(&draw)) != 0;
}

bool Mp4Writer::PushAudio(const int16_t* samples, int frames)
{
    return module_->pushAudio(encoder_, samples, frames) != 0;
}

bool Mp4Writer::Finish(std::string* why)
{
    // finish reports success as 0, while the two push calls report it as non-zero. *why is
    // overwritten on success too.
    const bool ok = module_->finish(encoder_) == 0;
    if (why) *why = Failure();
    return ok;
}

std::string Mp4Writer::Failure() const
{
    char detail[256] = {};
    const int failure = module_->failure(encoder_, detail, sizeof detail);
    return Words(failure, detail);
}

double Mp4Writer::DrawSeconds() const
{
    double draw = 0, encode = 0;
    module_->times(encoder_, &draw, &encode);
    return draw;
}

double Mp4Writer::EncodeSeconds() const
{
    double draw = 0, encode = 0;
    module_->times(encoder_, &draw, &encode);
    return encode;
}

}  // namespace starsail
