// The settings of the running saver, as the show package and then the settings file give them.
// Text fields keep the text as read (converted from code page 936 to UTF-8); the routines that use
// them convert them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace starsail {

// A list with a first index of 0 or 1, sized like the system's arrays: sizing from a to b with
// b < a is error 9, and so is reading outside the range.
struct TextList {
    int first = 1;
    std::vector<std::string> items;

    void Size(int64_t firstIndex, int64_t lastIndex);  // all elements empty
    int Last() const { return first + int(items.size()) - 1; }
    bool Empty() const { return items.empty(); }
    int Count() const { return int(items.size()); }
    const std::string& At(int64_t i) const;  // error 9 outside
    std::string& At(int64_t i);
    void Clear() { items.clear(); }
};

struct SaverSettings {
    std::string PayloadSize;
    int32_t EntryCount = 0;
    std::string FontName;
    std::string FontSize;
    std::string TextColor;
    std::string FontBold;
    std::string ShadowColor;
    int32_t PictureCount = 0;
    int32_t MusicCount = 0;
    std::string PictureOrder;
    std::string IntervalSeconds;
    std::string ExportForbidden = "0";
    float TimeFactor = 1.0f;
    std::string CaptionEvery;
    int32_t ShadowLayers = 0;
    std::string BackgroundMode;
    std::string GradientTopColor;
    std::string BackgroundColor;
    std::string StyleFlags;   // the first kStyleCount characters of the flag record, as read
    std::string EffectFlags;  // the first kEffectCount characters of its flag record
    std::string PictureFit = "0";
    int32_t PayloadStart = 0;

    TextList Entries;       // 0..N with a background picture, else 1..N
    TextList EntryOffsets;  // same range; read only for an embedded package
    TextList PictureTexts;  // 1..M
    TextList PictureTextPlaces;
    TextList PictureFrames;
    TextList CaptionLines;  // non-empty lines, or L empty ones
    TextList StyleCodes;    // "0".."31", increasing
    TextList EffectCodes;   // "0".."6", increasing; may be empty

    bool Embedded() const { return PayloadSize != "0"; }
};

}  // namespace starsail
