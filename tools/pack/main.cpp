// starsail-pack: writes a saver file from pictures, music and settings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "package/Writer.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace {

using starsail::PackError;

const char* kUsage =
    "Usage: starsail-pack -o OUT.scr [OPTIONS] PICTURE...\n"
    "Writes a Star Sail saver: the launcher, the show's settings and the pictures and music.\n"
    "Run the result with /s to play it, /c for its settings; name it *.exe to offer installation.\n"
    "Pictures are JPG, BMP or GIF files, shown in the order given.\n"
    "\n"
    "Package:\n"
    "  -o, --output FILE          the saver file to write (replaced atomically, made executable)\n"
    "  --linked                   store full paths instead of the files' bytes\n"
    "  --music FILE               a music file (repeatable; played in a random order)\n"
    "  --stub FILE                a 245,248-byte player stub to use instead of the Linux launcher\n"
    "  --no-export                hide the export button of the settings dialog\n"
    "\n"
    "Pictures (N is the picture's number, from 1):\n"
    "  --text N=TEXT              text drawn on picture N\n"
    "  --place N=P                where that text goes: 0 top, 1 top left, 2 top right, 3 bottom,\n"
    "                             4 bottom left, 5 bottom right, 6 middle (default 0)\n"
    "  --frame N=F                frame style 0 (none) to 7\n"
    "  --order list|random        picture order (default list)\n"
    "  --interval S               seconds each picture stays, 1 to 99 (default 5)\n"
    "  --fit down|up              shrink large pictures only, or fit every picture (default down)\n"
    "  --styles LIST|all          transition styles 0 to 31, e.g. 0,5,27 or 0-9,27 (default all)\n"
    "  --speed PERCENT            transition and caption pace, 1 to 300, larger is slower (default 100)\n"
    "\n"
    "Background:\n"
    "  --background FILE          a background picture (implies --background-mode picture)\n"
    "  --background-mode solid|gradient|picture\n"
    "  --background-color COLOUR  the solid colour, or the bottom of the gradient (default black)\n"
    "  --gradient-top COLOUR      the top of the gradient (default black)\n"
    "\n"
    "Captions:\n"
    "  --caption LINE             a caption line (repeatable)\n"
    "  --caption-every N          show a caption every N pictures (default 3)\n"
    "  --effects LIST|all|none    caption effects 0 to 6 (default all)\n"
    "  --font FACE                caption font (default 宋体)\n"
    "  --font-size PT             caption font size in points, 1 to 200 (default 24)\n"
    "  --bold                     bold caption font\n"
    "  --text-color COLOUR        caption colour (default white)\n"
    "  --shadow-color COLOUR      caption shadow colour (default black)\n"
    "  --no-shadow                captions without shadow\n"
    "\n"
    "COLOUR is #RRGGBB, or a decimal (or 0x) value laid out as 0x00BBGGRR.\n"
    "  -h, --help                 this text\n";

struct UsageError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw UsageError{message}; }

bool ParseInt(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stoll(text);
    return true;
}

long long Ranged(const std::string& option, const std::string& text, long long low, long long high)
{
    long long v = 0;
    if (!ParseInt(text, v) || v < low || v > high)
        Fail(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text + "'");
    return v;
}

// A colour as the package stores it: decimal text of red + 256 × green + 65536 × blue.
std::string Colour(const std::string& option, const std::string& text)
{
    auto hex = [](const std::string& digits, long long& v) {
        if (digits.empty() || digits.size() > 8) return false;
        v = 0;
        for (char c : digits) {
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        return true;
    };
    long long v = -1;
    if (text.size() == 7 && text[0] == '#') {
        long long rgb = 0;
        if (hex(text.substr(1), rgb)) v = ((rgb >> 16) & 255) | (rgb & 0xFF00) | ((rgb & 255) << 16);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (!hex(text.substr(2), v)) v = -1;
    } else if (!ParseInt(text, v)) {
        v = -1;
    }
    if (v < 0 || v > 0xFFFFFF) Fail(option + " takes #RRGGBB or a value from 0 to 16777215 (0x00BBGGRR), not '" + text + "'");
    return std::to_string(v);
}

// "0,5,27", "0-9,27", "all", "none" into flags.
template <size_t K>
std::array<bool, K> CodeList(const std::string& option, const std::string& text)
{
    std::array<bool, K> on{};
    if (text == "all") {
        on.fill(true);
        return on;
    }
    if (text == "none") return on;
    const std::string bad = option + " takes codes from 0 to " + std::to_string(K - 1) + " such as 0,5,7-9, 'all' or 'none', not '" + text + "'";
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t dash = item.find('-');
        long long a = 0, b = 0;
        bool ok = dash == std::string::npos ? ParseInt(item, a) && (b = a, true)
                                            : ParseInt(item.substr(0, dash), a) && ParseInt(item.substr(dash + 1), b);
        if (!ok || a > b || b >= (long long)K) Fail(bad);
        for (long long k = a; k <= b; ++k) on[size_t(k)] = true;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return on;
}

// "N=VALUE" for a per-picture option.
std::pair<long long, std::string> Numbered(const std::string& option, const std::string& text)
{
    size_t eq = text.find('=');
    long long n = 0;
    if (eq == std::string::npos || !ParseInt(text.substr(0, eq), n) || n < 1)
        Fail(option + " takes N=VALUE with N the picture's number from 1, not '" + text + "'");
    return {n, text.substr(eq + 1)};
}

int Run(int argc, char** argv)
{
    starsail::PackSpec pack;
    std::string output, backgroundMode, stubPath;
    std::vector<std::string> pictures;
    std::map<long long, std::string> texts, places, frames;
    pack.effects.fill(true);

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            pictures.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string inlineValue;
        bool hasInline = false;
        if (a.compare(0, 2, "--") == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                inlineValue = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasInline = true;
            }
        }
        auto value = [&]() -> std::string {
            if (hasInline) return inlineValue;
            if (i + 1 >= argc) Fail(a + " needs a value");
            return argv[++i];
        };
        auto flag = [&]() {
            if (hasInline) Fail(a + " takes no value");
        };

        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "-o" || a == "--output") {
            if (!output.empty()) Fail("only one output file (-o) can be given");
            output = value();
            if (output.empty()) Fail("-o needs a file name");
        } else if (a == "--linked") {
            flag();
            pack.linked = true;
        } else if (a == "--music") {
            pack.music.push_back({value(), "", ""});
        } else if (a == "--stub") {
            stubPath = value();
        } else if (a == "--no-export") {
            flag();
            pack.exportForbidden = "1";
        } else if (a == "--text") {
            auto [n, v] = Numbered(a, value());
            texts[n] = v;
        } else if (a == "--place") {
            auto [n, v] = Numbered(a, value());
            places[n] = std::to_string(Ranged(a + " " + std::to_string(n), v, 0, 6));
        } else if (a == "--frame") {
            auto [n, v] = Numbered(a, value());
            frames[n] = std::to_string(Ranged(a + " " + std::to_string(n), v, 0, 7));
        } else if (a == "--order") {
            std::string v = value();
            if (v == "list") pack.pictureOrder = "1";
            else if (v == "random") pack.pictureOrder = "2";
            else Fail("--order takes list or random, not '" + v + "'");
        } else if (a == "--interval") {
            pack.intervalSeconds = std::to_string(Ranged(a, value(), 1, 99));
        } else if (a == "--speed") {
            pack.timePercent = std::to_string(Ranged(a, value(), 1, 300));
        } else if (a == "--fit") {
            std::string v = value();
            if (v == "down") pack.pictureFit = "0";
            else if (v == "up") pack.pictureFit = "1";
            else Fail("--fit takes down or up, not '" + v + "'");
        } else if (a == "--styles") {
            std::string v = value();
            pack.styles = CodeList<32>(a, v);
            if (v == "none" || std::none_of(pack.styles.begin(), pack.styles.end(), [](bool b) { return b; }))
                Fail("--styles: a show needs at least one transition style");
        } else if (a == "--effects") {
            pack.effects = CodeList<7>(a, value());
        } else if (a == "--background") {
            pack.background = starsail::PackFile{value(), "", ""};
        } else if (a == "--background-mode") {
            std::string v = value();
            if (v == "solid") backgroundMode = "1";
            else if (v == "gradient") backgroundMode = "2";
            else if (v == "picture") backgroundMode = "3";
            else Fail("--background-mode takes solid, gradient or picture, not '" + v + "'");
        } else if (a == "--background-color" || a == "--background-colour") {
            pack.backgroundColor = Colour(a, value());
        } else if (a == "--gradient-top") {
            pack.gradientTopColor = Colour(a, value());
        } else if (a == "--caption") {
            pack.captionLines.push_back(value());
        } else if (a == "--caption-every") {
            pack.captionEvery = std::to_string(Ranged(a, value(), 1, 999999));
        } else if (a == "--font") {
            pack.fontName = value();
            if (pack.fontName.empty()) Fail("--font needs a font name");
        } else if (a == "--font-size") {
            pack.fontSize = std::to_string(Ranged(a, value(), 1, 200));
        } else if (a == "--bold") {
            flag();
            pack.fontBold = "1";
        } else if (a == "--text-color" || a == "--text-colour") {
            pack.textColor = Colour(a, value());
        } else if (a == "--shadow-color" || a == "--shadow-colour") {
            pack.shadowColor = Colour(a, value());
        } else if (a == "--no-shadow") {
            flag();
            pack.shadowLayers = "1";
        } else {
            Fail("unknown option " + a + " (see --help)");
        }
    }

    if (output.empty()) Fail("no output file: give -o OUT.scr");
    if (pictures.empty()) Fail("no picture given");
    if (backgroundMode.empty()) backgroundMode = pack.background ? "3" : "1";
    if (backgroundMode == "3" && !pack.background) Fail("--background-mode picture needs --background FILE");
    if (backgroundMode != "3" && pack.background) Fail("--background FILE is shown only with --background-mode picture");
    pack.backgroundMode = backgroundMode;

    const long long M = (long long)pictures.size();
    for (const auto* option : {&texts, &places, &frames})
        for (const auto& [n, v] : *option)
            if (n > M)
                Fail((option == &texts ? "--text " : option == &places ? "--place " : "--frame ") + std::to_string(n) +
                     ": there " + (M == 1 ? "is only 1 picture" : "are only " + std::to_string(M) + " pictures"));
    for (long long n = 1; n <= M; ++n) {
        starsail::PackPicture p;
        p.file.path = pictures[size_t(n - 1)];
        if (texts.count(n)) p.text = texts[n];
        if (places.count(n)) p.textPlace = places[n];
        if (frames.count(n)) p.frame = frames[n];
        pack.pictures.push_back(std::move(p));
    }
    if (!stubPath.empty()) {
        try {
            pack.stub = starsail::ReadWholeFile(stubPath);
        } catch (const starsail::RunError&) {
            throw PackError("--stub: cannot read '" + stubPath + "'");
        }
        if (int64_t(pack.stub.size()) != starsail::kPlayerStubSize)
            throw PackError("--stub: '" + stubPath + "' is " + std::to_string(pack.stub.size()) +
                            " bytes; a player stub is exactly 245,248 bytes");
    }

    starsail::WriteSaverFile(pack, output);
    std::printf("%s: %lld picture%s, %zu music file%s%s\n", output.c_str(), M, M == 1 ? "" : "s", pack.music.size(),
                pack.music.size() == 1 ? "" : "s", pack.linked ? ", linked" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "starsail-pack: %s\n", e.message.c_str());
        std::fputs("Try 'starsail-pack --help'.\n", stderr);
        return 2;
    } catch (const PackError& e) {
        std::fprintf(stderr, "starsail-pack: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "starsail-pack: %s\n", e.what());
        return 2;
    }
}
