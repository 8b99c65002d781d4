/*
 * Reads a saver's package and settings file without playing anything and writes what they gave as
 * one JSON object. InspectSaver runs both readers on the same context, works out the mode that the
 * start would choose, and prints field by field; small helpers turn texts, lists, floats and
 * reader errors into JSON values. A reader that stops with an error does not stop the report: the
 * error becomes a field of it.
 */
#include "startup/SaverInfo.h"

#include <cstdio>
#include <sstream>

#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "settings/SettingsFile.h"
#include "startup/SaverMain.h"

namespace starsail {

namespace {
// n is the number of continuation bytes that the lead byte promises, or -1 for a byte that cannot
// lead. For example, E6 98 9F starts with E6, whose upper four bits are 14, so n is 2 and two
// bytes of the form 10xxxxxx must follow. A sequence cut off by the end of the text is invalid.
bool ValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = uint8_t(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + size_t(n) >= s.size() + (n == 0 ? 1 : 0)) {
            if (n != 0) return false;
        }
        for (int k = 1; k <= n; ++k)
            if (i + size_t(k) >= s.size() || (uint8_t(s[i + size_t(k)]) >> 6) != 2) return false;
        i += size_t(n) + 1;
    }
    return true;
}

std::string Error(const std::optional<RunError>& e)
{
    if (!e) return "null";
    return "{\"error\": " + std::to_string(e->Number()) + ", \"description\": " + JsonString(e->Description()) + "}";
}

// Writes the elements only; the list's first index is lost, which is why InspectSaver prints
// EntriesFirst beside Entries.
std::string List(const TextList& l)
{
    std::string out = "[";
    for (size_t i = 0; i < l.items.size(); ++i) out += (i ? ", " : "") + JsonString(l.items[i]);
    return out + "]";
}

// Nine significant digits are enough to read the same float back; 1.0f comes out as "1".
std::string Number(float v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}
}  // namespace

std::string JsonString(const std::string& text)
{
    const bool utf8 = ValidUtf8(text);
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : text) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || (c >= 0x80 && !utf8)) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Expects ctx.start to be filled already. The settings file is read after the package and into the
// same ctx.settings, so the fields show the state after both.
std::string InspectSaver(SaverContext& ctx)
{
    const StartupValues& st = ctx.start;
    std::optional<RunError> readerStopped = ReadShowPackage(ctx);
    std::optional<RunError> settingsStopped;
    const std::string settingsFile = ctx.SettingsReadPath();
    const bool settingsRead = !settingsFile.empty();
    if (settingsRead) settingsStopped = ReadSettingsFile(ctx, settingsFile);
    const SaverSettings& s = ctx.settings;
    // An "EXE" extension is tested first and gives the install mode whatever the command line
    // says; DispatchTarget decides only for other names.
    SaverMode mode = ToUpperAscii(st.Extension) == "EXE" ? SaverMode::Install : DispatchTarget(st);
    uint64_t parent =
        (mode == SaverMode::Preview || mode == SaverMode::Password) ? HandleFromCommandLine(st.CommandLine) : 0;

    std::ostringstream o;
    // Each call adds a comma unless last is set, so exactly the final field must pass true or the
    // JSON breaks.
    auto field = [&](const char* name, const std::string& value, bool last = false) {
        o << "  " << JsonString(name) << ": " << value << (last ? "\n" : ",\n");
    };
    o << "{\n";
    field("OwnPath", JsonString(st.OwnPath));
    field("BaseName", JsonString(st.BaseName));
    field("Extension", JsonString(st.Extension));
    field("Mode", JsonString(ModeName(mode)));
    field("ParentWindow", std::to_string(parent));
    field("PayloadSize", JsonString(s.PayloadSize));
    field("EntryCount", std::to_string(s.EntryCount));
    field("FontName", JsonString(s.FontName));
    field("FontSize", JsonString(s.FontSize));
    field("TextColor", JsonString(s.TextColor));
    field("FontBold", JsonString(s.FontBold));
    field("ShadowColor", JsonString(s.ShadowColor));
    field("PictureCount", std::to_string(s.PictureCount));
    field("MusicCount", std::to_string(s.MusicCount));
    field("PictureOrder", JsonString(s.PictureOrder));
    field("IntervalSeconds", JsonString(s.IntervalSeconds));
    field("ExportForbidden", JsonString(s.ExportForbidden));
    field("TimeFactor", Number(s.TimeFactor));
    field("CaptionEvery", JsonString(s.CaptionEvery));
    field("ShadowLayers", std::to_string(s.ShadowLayers));
    field("BackgroundMode", JsonString(s.BackgroundMode));
    field("GradientTopColor", JsonString(s.GradientTopColor));
    field("BackgroundColor", JsonString(s.BackgroundColor));
    field("StyleFlags", JsonString(s.StyleFlags));
    field("EffectFlags", JsonString(s.EffectFlags));
    field("PictureFit", JsonString(s.PictureFit));
    field("PayloadStart", std::to_string(s.PayloadStart));
    field("EntriesFirst", std::to_string(s.Entries.first));
    field("Entries", List(s.Entries));
    field("EntryOffsets", List(s.EntryOffsets));
    field("PictureTexts", List(s.PictureTexts));
    field("PictureTextPlaces", List(s.PictureTextPlaces));
    field("PictureFrames", List(s.PictureFrames));
    field("CaptionLines", List(s.CaptionLines));
    field("StyleCodes", List(s.StyleCodes));
    field("EffectCodes", List(s.EffectCodes));
    // SettingsStopped is null both when the file was read without error and when there was none;
    // this field tells the two apart.
    field("SettingsFileRead", settingsRead ? "true" : "false");
    field("SettingsFile", JsonString(settingsFile));
    field("ReaderStopped", Error(readerStopped));
    field("SettingsStopped", Error(settingsStopped), true);
    o << "}\n";
    return o.str();
}

}  // namespace starsail
