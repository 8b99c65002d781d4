// PLACEHOLDER: the caption effects are written with their family files.
#include "captions/Captions.h"

namespace starsail {

const char* EffectListText(int code)
{
    static const char* const rows[kEffectCount] = {"滑入显示(4)", "逐个飞入(4)", "伸缩显示(3)", "缩小落下(4)",
                                                   "文字聚集", "逐个显示(4)", "螺旋显示(2)"};
    return code >= 0 && code < kEffectCount ? rows[code] : "";
}

void BuildCaptionColours(CaptionColours&, int32_t, int32_t, int32_t) {}
void DrawLayeredText(const CaptionContext&, Surface&, float, float, int, const QString&) {}
void DrawLayeredTextSized(const CaptionContext&, Surface&, float, float, int, const QString&, int32_t, int32_t) {}
void DrawCaption(const CaptionContext&, CaptionSurfaces&, int, const QString&, Variants, int) {}

}  // namespace starsail
