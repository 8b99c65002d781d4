// starsail-pack: writes a saver file from pictures, music and settings.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "package/PictureImport.h"
#include "package/Writer.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "platform/SanitizerDefaults.h"
#include "platform/Translations.h"

namespace {

using starsail::PackError;

// %1: the picture types converted to JPEG.
const char* kUsage = QT_TRANSLATE_NOOP(
    "starsail-pack",
    "Usage: starsail-pack -o OUT.scr [OPTIONS] PICTURE|FOLDER|- ...\n"
    "Writes a Star Sail saver: the launcher, the show's settings and the pictures and music.\n"
    "Run the result with /s to play it, /c for its settings; name it *.exe to offer installation.\n"
    "Pictures are shown in the order given; a folder gives every picture below it, sorted by name\n"
    "(hidden files, camera raw files and files that are not pictures are skipped, and so are pictures\n"
    "that cannot be read, each named with its reason), and - reads one file or folder a line from\n"
    "standard input.\n"
    "A picture's type is told from its content, not its name. JPEG, BMP and GIF go in as they are,\n"
    "but JPEGs with an EXIF orientation are turned upright (without loss where the picture allows);\n"
    "%1 are converted to JPEG (quality 92, colour at full resolution).\n"
    "\n"
    "Package:\n"
    "  -o, --output FILE          the saver file to write (replaced atomically, made executable)\n"
    "  --linked                   store full paths instead of the files' bytes; pictures that must be\n"
    "                             turned or converted go into OUT.pictures/ beside the saver\n"
    "  --music FILE               a music file (repeatable; played in a random order): MP3, AAC/M4A,\n"
    "                             WMA, Ogg, Opus, FLAC, WAV, MIDI and more; refused unless it plays\n"
    "  --sort name|date           folder order by name (default), or every picture by the date taken\n"
    "                             (EXIF, else the file's time)\n"
    "  --max-pixels N             shrink pictures of more than N pixels to N pixels (default and most:\n"
    "                             268,435,456, the largest picture the player shows)\n"
    "  --jobs N                   pictures converted at once (default: one per core, at most 8); one\n"
    "                             picture's conversion holds at most 1 GB, all of them together at most\n"
    "                             2 GB besides the files being read, and a picture that would need more\n"
    "                             is refused\n"
    "  --stub FILE                a 245,248-byte player stub to use instead of the Linux launcher\n"
    "  --no-export                hide the export button of the settings dialog\n"
    "  -v, --verbose              list every picture that was turned, converted or shrunk, and every\n"
    "                             file of a folder that was skipped\n"
    "\n"
    "Pictures (N is the picture's number, from 1, after folders are expanded and sorted):\n"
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
    "  --background-color COLOUR  the solid colour, or the bottom of the gradient (default black);\n"
    "                             transparent parts of pictures are flattened onto it\n"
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
    "Progress is shown on a terminal. Every refusal names the file and the reason and exits with 2;\n"
    "nothing is left half-written.\n"
    "  -h, --help                 this text\n");

// Kept apart from PackError so that main can add the hint about --help. It derives from nothing,
// so the std::exception handler would not catch it.
struct UsageError {
    std::string message;
};

// Being noreturn, it can close an else-if chain or guard a value: code after a failed check never
// runs. It throws instead of exiting, so locals are destroyed on the way to main.
[[noreturn]] void Fail(const std::string& message) { throw UsageError{message}; }

// A text of ours in the locale's language, with %1, %2… put in.
template <typename... A>
std::string Say(const char* text, const A&... args)
{
    // The context must be the one given to QT_TRANSLATE_NOOP at the call, or the lookup does not
    // find the translation.
    return starsail::TrFill("starsail-pack", text, args...);
}

// Takes digits only, so a sign, a space or an empty text is refused and the result is never
// negative. The limit of 12 digits keeps std::stoll from overflowing and throwing. On failure
// value is left as it was.
bool ParseInt(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stoll(text);
    return true;
}

// Both limits are included. Callers store the number printed anew, not the text typed: '--interval
// 05' is stored as "5".
long long Ranged(const std::string& option, const std::string& text, long long low, long long high)
{
    long long v = 0;
    if (!ParseInt(text, v) || v < low || v > high)
        Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "%1 takes a whole number from %2 to %3, not '%4'"), option,
                 std::to_string(low), std::to_string(high), text));
    return v;
}

// A colour as the package stores it: decimal text of red + 256 × green + 65536 × blue.
std::string Colour(const std::string& option, const std::string& text)
{
    // Eight digits at most, so v stays within 0xFFFFFFFF and cannot overflow. A bad digit leaves v
    // half computed, so a caller must not use it after false.
    auto hex = [](const std::string& digits, long long& v) {
        if (digits.empty() || digits.size() > 8) return false;
        v = 0;
        for (char c : digits) {
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        return true;
    };
    long long v = -1;
    if (text.size() == 7 && text[0] == '#') {
        long long rgb = 0;
        // Swaps red and blue: #FF8000 is read as 0xFF8000, then red 0xFF goes to the low byte,
        // green 0x8000 stays and blue 0 goes to the top, giving 0x0080FF, stored as "33023". When
        // hex fails, v keeps its -1.
        if (hex(text.substr(1), rgb)) v = ((rgb >> 16) & 255) | (rgb & 0xFF00) | ((rgb & 255) << 16);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // A 0x value is already in the stored order and is not swapped: 0x0000FF is red, while
        // #0000FF is blue.
        if (!hex(text.substr(2), v)) v = -1;
    } else if (!ParseInt(text, v)) {
        v = -1;
    }
    // Unreadable text has left v at -1, so this one test refuses it together with values that are
    // too large, such as 0x1000000.
    if (v < 0 || v > 0xFFFFFF)
        Fail(Say(
            QT_TRANSLATE_NOOP("starsail-pack", "%1 takes #RRGGBB or a value from 0 to 16777215 (0x00BBGGRR), not '%2'"),
            option, text));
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
    // Leaves every flag off. Whether an empty choice makes sense is up to the caller: --styles
    // refuses it, --effects takes it.
    if (text == "none") return on;
    const std::string bad = Say(
        QT_TRANSLATE_NOOP("starsail-pack", "%1 takes codes from 0 to %2 such as 0,5,7-9, 'all' or 'none', not '%3'"),
        option, std::to_string(K - 1), text);
    size_t pos = 0;
    // The comparison includes the end of the text so that a trailing comma is noticed: in "0,5,"
    // the last round starts at 4, the text's length, and finds an empty item, which ParseInt
    // refuses. An empty text fails the same way.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t dash = item.find('-');
        long long a = 0, b = 0;
        // A single code becomes a range of one, the comma operator copying a into b. "7-9" gives 7
        // and 9. The split is at the first dash, so "1-2-3" leaves "2-3" for the second number and
        // is refused, as is "-3" with nothing before the dash.
        bool ok = dash == std::string::npos ? ParseInt(item, a) && (b = a, true)
                                            : ParseInt(item.substr(0, dash), a) && ParseInt(item.substr(dash + 1), b);
        // ParseInt yields no negative numbers, so with a <= b the check of b alone keeps the
        // indexes below within the array.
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
    // Splits at the first '=', so the value may hold more of them: "2=a=b" gives 2 and "a=b". An
    // empty value passes here. The upper limit of N is not known until the pictures are counted,
    // so AttachPictures checks it.
    size_t eq = text.find('=');
    long long n = 0;
    if (eq == std::string::npos || !ParseInt(text.substr(0, eq), n) || n < 1)
        Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "%1 takes N=VALUE with N the picture's number from 1, not '%2'"),
                 option, text));
    return {n, text.substr(eq + 1)};
}

// Everything the command line asks for.
struct Request {
    starsail::PackSpec pack;
    // backgroundMode stays empty until an option sets it, which lets CheckRequest tell "not given"
    // from a choice and derive the mode from backgroundPath.
    std::string output, backgroundMode, stubPath, backgroundPath;
    std::vector<std::string> inputs, music;
    // Keyed by the picture's number from 1. Giving the same number again replaces the earlier
    // value.
    std::map<long long, std::string> texts, places, frames;
    starsail::PictureSort sort = starsail::PictureSort::Name;
    starsail::ImportOptions import;
    bool verbose = false;
};

// Walks argv: positional inputs, and options with "--name=value" or "--name value".
class Arguments {
public:
    Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}
    // The next option into name (true), or the next input into input (false); at the end, returns
    // false with done set.
    bool Next(std::string& name, std::string& input, bool& done)
    {
        // Steps before it reads: i_ starts at 0, the program's name, so the first call sees
        // argv[1]. Between calls i_ stands on the last argument used, which is what Value relies
        // on.
        done = ++i_ >= argc_;
        if (done) return false;
        std::string a = argv_[i_];
        // A lone "-" stands for standard input, so it counts as an input, and so does an empty
        // argument. After "--" even names that begin with a dash are inputs.
        if (ended_ || a.empty() || a[0] != '-' || a == "-") {
            input = a;
            return false;
        }
        if (a == "--") {
            ended_ = true;
            // Recurses once at most: with ended_ set, the next argument is either an input or the
            // end.
            return Next(name, input, done);
        }
        hasInline_ = false;
        // Only long options are split at '='. "-o=x" stays whole and ends as an unknown option.
        // The first '=' ends the name, so "--text=3=Hi" leaves "3=Hi" for Numbered to split again.
        size_t eq = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        if (eq != std::string::npos) {
            inline_ = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasInline_ = true;
        }
        name_ = name = a;
        return true;
    }
    // Call it at most once for an option, since without an inline value it moves on to the next
    // argument. That argument is taken whatever it looks like, so '--caption -hello' works. An
    // inline value may be empty, as in '--caption='.
    std::string Value()
    {
        if (hasInline_) return inline_;
        if (i_ + 1 >= argc_) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "%1 needs a value"), name_));
        return argv_[++i_];
    }
    // Each option without a value has to call this, or '--bold=1' would be accepted and its value
    // silently dropped.
    void Flag()
    {
        if (hasInline_) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "%1 takes no value"), name_));
    }

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    bool ended_ = false, hasInline_ = false;
    std::string name_, inline_;
};

// Like the three functions after it, answers false only for a name it does not know, and then has
// taken nothing from args, so the next one can try. A known name with a bad value throws. When an
// option is repeated the last value counts, except that --music adds up and a second -o is
// refused.
bool PackageOption(const std::string& a, Arguments& args, Request& r)
{
    if (a == "-o" || a == "--output") {
        // A non-empty output means -o was already seen, because an empty name is refused just
        // below.
        if (!r.output.empty()) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "only one output file (-o) can be given")));
        r.output = args.Value();
        if (r.output.empty()) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "-o needs a file name")));
    } else if (a == "--linked") {
        args.Flag();
        r.pack.linked = true;
    } else if (a == "--music") {
        r.music.push_back(args.Value());
    } else if (a == "--sort") {
        std::string v = args.Value();
        if (v == "name") r.sort = starsail::PictureSort::Name;
        else if (v == "date") r.sort = starsail::PictureSort::Date;
        else Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--sort takes name or date, not '%1'"), v));
    } else if (a == "--max-pixels") {
        r.import.maxPixels = Ranged(a, args.Value(), 1, 1000000000000LL);
    } else if (a == "--jobs") {
        r.import.threads = int(Ranged(a, args.Value(), 1, 256));
    } else if (a == "--stub") {
        r.stubPath = args.Value();
    } else if (a == "--no-export") {
        args.Flag();
        r.pack.exportForbidden = "1";
    } else if (a == "-v" || a == "--verbose") {
        args.Flag();
        r.verbose = true;
    } else {
        return false;
    }
    return true;
}

// Text, place and frame are only filed by number here. AttachPictures puts them on the pictures
// once folders have been expanded.
bool PictureOption(const std::string& a, Arguments& args, Request& r)
{
    starsail::PackSpec& pack = r.pack;
    if (a == "--text") {
        auto [n, v] = Numbered(a, args.Value());
        r.texts[n] = v;
    } else if (a == "--place") {
        auto [n, v] = Numbered(a, args.Value());
        // The number is made part of the option's name so that the refusal tells which picture is
        // meant: "--place 3 takes a whole number from 0 to 6, not '9'".
        r.places[n] = std::to_string(Ranged(a + " " + std::to_string(n), v, 0, 6));
    } else if (a == "--frame") {
        auto [n, v] = Numbered(a, args.Value());
        r.frames[n] = std::to_string(Ranged(a + " " + std::to_string(n), v, 0, 7));
    } else if (a == "--order") {
        std::string v = args.Value();
        if (v == "list") pack.pictureOrder = "1";
        else if (v == "random") pack.pictureOrder = "2";
        else Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--order takes list or random, not '%1'"), v));
    } else if (a == "--interval") {
        pack.intervalSeconds = std::to_string(Ranged(a, args.Value(), 1, 99));
    } else if (a == "--speed") {
        pack.timePercent = std::to_string(Ranged(a, args.Value(), 1, 300));
    } else if (a == "--fit") {
        std::string v = args.Value();
        if (v == "down") pack.pictureFit = "0";
        else if (v == "up") pack.pictureFit = "1";
        else Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--fit takes down or up, not '%1'"), v));
    } else if (a == "--styles") {
        std::string v = args.Value();
        pack.styles = CodeList<starsail::kStyleCount>(a, v);
        if (v == "none" || std::none_of(pack.styles.begin(), pack.styles.end(), [](bool b) { return b; }))
            Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--styles: a show needs at least one transition style")));
    } else {
        return false;
    }
    return true;
}

// Mode and file are only recorded here. They may come in either order, so whether they fit
// together is checked in CheckRequest after the last argument.
bool BackgroundOption(const std::string& a, Arguments& args, Request& r)
{
    if (a == "--background") {
        r.backgroundPath = args.Value();
    } else if (a == "--background-mode") {
        std::string v = args.Value();
        if (v == "solid") r.backgroundMode = "1";
        else if (v == "gradient") r.backgroundMode = "2";
        else if (v == "picture") r.backgroundMode = "3";
        else
            Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--background-mode takes solid, gradient or picture, not '%1'"),
                     v));
    } else if (a == "--background-color" || a == "--background-colour") {
        // This colour has a second use: CheckRequest also hands it to the import, which flattens
        // transparent pictures onto it.
        r.pack.backgroundColor = Colour(a, args.Value());
    } else if (a == "--gradient-top") {
        r.pack.gradientTopColor = Colour(a, args.Value());
    } else {
        return false;
    }
    return true;
}

bool CaptionOption(const std::string& a, Arguments& args, Request& r)
{
    starsail::PackSpec& pack = r.pack;
    if (a == "--caption") {
        // Lines keep the order of the command line, and an empty one is kept too.
        pack.captionLines.push_back(args.Value());
    } else if (a == "--caption-every") {
        pack.captionEvery = std::to_string(Ranged(a, args.Value(), 1, 999999));
    } else if (a == "--effects") {
        pack.effects = CodeList<starsail::kEffectCount>(a, args.Value());
    } else if (a == "--font") {
        pack.fontName = args.Value();
        if (pack.fontName.empty()) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--font needs a font name")));
    } else if (a == "--font-size") {
        pack.fontSize = std::to_string(Ranged(a, args.Value(), 1, 200));
    } else if (a == "--bold") {
        args.Flag();
        pack.fontBold = "1";
    } else if (a == "--text-color" || a == "--text-colour") {
        pack.textColor = Colour(a, args.Value());
    } else if (a == "--shadow-color" || a == "--shadow-colour") {
        pack.shadowColor = Colour(a, args.Value());
    } else if (a == "--no-shadow") {
        args.Flag();
        pack.shadowLayers = "1";
    } else {
        return false;
    }
    return true;
}

Request ParseArguments(int argc, char** argv)
{
    Request r;
    // The starting choice is every effect. A later --effects assigns a whole new set, so it
    // replaces this one and does not add to it.
    r.pack.effects.fill(true);
    Arguments args(argc, argv);
    std::string name, input;
    for (bool done = false;;) {
        if (!args.Next(name, input, done)) {
            if (done) break;
            r.inputs.push_back(input);
            continue;
        }
        // Acts as soon as it is reached: a mistake before it is reported instead, and arguments
        // after it are not looked at.
        if (name == "-h" || name == "--help") {
            const QString usage = starsail::Tr("starsail-pack", kUsage);
            std::fputs(usage.arg(QString::fromStdString(starsail::PictureTypesText(true))).toStdString().c_str(),
                       stdout);
            std::exit(0);
        }
        // The chain stops at the first function that takes the name, so an option's value is
        // consumed once. A new option must be named in just one of them.
        if (!PackageOption(name, args, r) && !PictureOption(name, args, r) && !BackgroundOption(name, args, r) &&
            !CaptionOption(name, args, r))
            Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "unknown option %1 (see --help)"), name));
    }
    return r;
}

// What can be told from the command line alone.
void CheckRequest(Request& r)
{
    if (r.output.empty()) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "no output file: give -o OUT.scr")));
    if (r.inputs.empty()) Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "no picture given")));
    // The list is read to its end the first time, so a second "-" would have nothing left to read.
    if (std::count(r.inputs.begin(), r.inputs.end(), "-") > 1)
        Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "- (the list on standard input) can be given only once")));
    const bool background = !r.backgroundPath.empty();
    // Without an explicit mode, a background file means "3" and no file means "1". The two checks
    // that follow then let mode "3" through only with a file and the other modes only without one,
    // so '--background-mode solid --background a.jpg' is refused and the picture is not silently
    // ignored.
    if (r.backgroundMode.empty()) r.backgroundMode = background ? "3" : "1";
    if (r.backgroundMode == "3" && !background)
        Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--background-mode picture needs --background FILE")));
    if (r.backgroundMode != "3" && background)
        Fail(Say(QT_TRANSLATE_NOOP("starsail-pack", "--background FILE is shown only with --background-mode picture")));
    r.pack.backgroundMode = r.backgroundMode;
    // Copied only now, since --linked and --background-color may stand anywhere on the command
    // line.
    r.import.linked = r.pack.linked;
    // A colour from the command line has passed through Colour, so it is plain decimal of at most
    // 16777215 and the cast loses nothing.
    r.import.background = uint32_t(std::stoul(r.pack.backgroundColor));
    const std::string out = starsail::AbsolutePath(r.output);
    r.import.workDir = starsail::DirectoryOf(out);
    if (r.pack.linked) {
        // Pictures that must change, and those named unlike their type, go beside the saver.
        const std::string name = starsail::FileNameOf(out);
        // Only the last extension is cut: "show.scr" gives "show.pictures/" and "a.b.scr" gives
        // "a.b.pictures/". A dot in first place starts a hidden name, not an extension, so ".show"
        // gives ".show.pictures/".
        const size_t dot = name.rfind('.');
        r.import.linkedFolder =
            r.import.workDir + (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".pictures/";
    }
}

// Run calls this before it collects or converts pictures, so a wrong stub is refused without that
// work. Without --stub the pack's stub is left as it was.
void ReadStub(Request& r)
{
    if (r.stubPath.empty()) return;
    try {
        r.pack.stub = starsail::ReadWholeFile(r.stubPath);
    } catch (const starsail::RunError&) {
        throw PackError(Say(QT_TRANSLATE_NOOP("starsail-pack", "--stub: cannot read '%1'"), r.stubPath));
    }
    if (int64_t(r.pack.stub.size()) != starsail::kPlayerStubSize)
        throw PackError(
            Say(QT_TRANSLATE_NOOP("starsail-pack", "--stub: '%1' is %2 bytes; a player stub is exactly 245,248 bytes"),
                r.stubPath, std::to_string(r.pack.stub.size())));
}

// The per-picture options, now that the pictures are counted.
void AttachPictures(Request& r, std::vector<starsail::PackFile> files)
{
    // Counts pictures that could not be read as well, since the user numbered them along with the
    // others. The background must already be out of files, or every number would be off by one.
    const long long M = (long long)files.size();
    for (const auto* option : {&r.texts, &r.places, &r.frames})
        for (const auto& [n, v] : *option)
            if (n > M) {
                // The address of the map tells which option it came from. A number below 1 cannot
                // occur here because Numbered has refused it.
                const std::string name = option == &r.texts ? "--text" : option == &r.places ? "--place" : "--frame";
                Fail(M == 1 ? Say(QT_TRANSLATE_NOOP("starsail-pack", "%1 %2: there is only 1 picture"), name,
                                  std::to_string(n))
                            : Say(QT_TRANSLATE_NOOP("starsail-pack", "%1 %2: there are only %3 pictures"), name,
                                  std::to_string(n), std::to_string(M)));
            }
    for (long long n = 1; n <= M; ++n) {
        // n still advances past the gap, so numbers keep their meaning: with three files and the
        // second unreadable, '--text 3=Hi' lands on the third file, which becomes the second
        // picture of the pack.
        if (files[size_t(n - 1)].path.empty()) continue;  // a picture of a folder that cannot be read
        starsail::PackPicture p;
        p.file = std::move(files[size_t(n - 1)]);
        // Looks before it reads, so a picture without an option keeps the defaults of PackPicture.
        if (r.texts.count(n)) p.text = r.texts[n];
        if (r.places.count(n)) p.textPlace = r.places[n];
        if (r.frames.count(n)) p.frame = r.frames[n];
        r.pack.pictures.push_back(std::move(p));
    }
}

// The handlers for SIGINT and SIGTERM do nothing but set this, since little else may be done
// inside a signal handler. The work stops when Progress next reads it and answers false.
std::atomic<bool> gInterrupted{false};

// One updating line on a terminal; nothing otherwise. Answers false once Ctrl-C was pressed.
class Progress {
public:
    // Both streams must be terminals, so sending either one to a file or a pipe turns the line
    // off. Interruption is still noticed then, because the call operator tests it first.
    Progress() : shown_(::isatty(STDERR_FILENO) && ::isatty(STDOUT_FILENO)) {}
    ~Progress() { Clear(); }
    bool operator()(const starsail::PackProgress& p)
    {
        if (gInterrupted) return false;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most about ten times a second, but lets the last report through at any time
        // so that the line does not stop short of the end.
        if (shown_ && (now - last_ > std::chrono::milliseconds(100) || p.bytesDone == p.bytesTotal)) {
            last_ = now;
            // Returns to the first column and, after the text, erases the rest of the line, so a
            // shorter text leaves nothing of a longer one behind.
            std::fprintf(stderr, "\r%s\x1b[K", line_.Describe(p).c_str());
            std::fflush(stderr);
            dirty_ = true;
        }
        return true;
    }
    // Can be called repeatedly, since dirty_ is reset. Run calls it before printing its results,
    // and the destructor covers exceptions: Progress is destroyed before main's handler prints, so
    // the error starts on an empty line.
    void Clear()
    {
        if (dirty_) std::fputs("\r\x1b[K", stderr);
        dirty_ = false;
    }

private:
    bool shown_, dirty_ = false;
    std::chrono::steady_clock::time_point last_{};
    starsail::ProgressLine line_;
};

// Builds one line from translated pieces, for example "show.scr: 12 pictures (3 changed to play
// upright or as JPEG), 1 music file, linked; 2 files that are not pictures skipped". The picture
// count is that of the pack, so unreadable pictures are not in it. The details follow only with
// --verbose.
void Report(const Request& r, size_t changed, const std::vector<std::string>& notes,
            const std::vector<starsail::SkippedFile>& skippedFiles)
{
    const size_t skipped = skippedFiles.size();
    const size_t M = r.pack.pictures.size(), K = r.pack.music.size();
    auto count = [](size_t n) { return std::to_string(n); };
    std::string line = M == 1 ? Say(QT_TRANSLATE_NOOP("starsail-pack", "%1: 1 picture"), r.output)
                              : Say(QT_TRANSLATE_NOOP("starsail-pack", "%1: %2 pictures"), r.output, count(M));
    if (changed > 0)
        line += Say(QT_TRANSLATE_NOOP("starsail-pack", " (%1 changed to play upright or as JPEG)"), count(changed));
    line += K == 1 ? Say(QT_TRANSLATE_NOOP("starsail-pack", ", 1 music file"))
                   : Say(QT_TRANSLATE_NOOP("starsail-pack", ", %1 music files"), count(K));
    if (r.pack.linked) line += Say(QT_TRANSLATE_NOOP("starsail-pack", ", linked"));
    if (skipped > 0)
        line += skipped == 1 ? Say(QT_TRANSLATE_NOOP("starsail-pack", "; 1 file that is not a picture skipped"))
                             : Say(QT_TRANSLATE_NOOP("starsail-pack", "; %1 files that are not pictures skipped"),
                                   count(skipped));
    std::printf("%s\n", line.c_str());
    if (r.verbose) {
        for (const auto& note : notes) std::printf("  %s\n", note.c_str());
        for (const auto& file : skippedFiles)
            std::printf("  %s\n",
                        Say(QT_TRANSLATE_NOOP("starsail-pack", "skipped %1: %2"), file.path, file.reason).c_str());
    }
}

// The saver replaces OUT: when OUT is one of its own pictures or tracks (by any name), that file
// would be lost, or a linked saver would point at itself.
void RefuseOutputAmongInputs(const Request& r, const std::vector<starsail::CollectedPicture>& pictures)
{
    struct stat out {};
    // With no file there yet, nothing can be overwritten and no input can be the same file.
    if (::stat(r.output.c_str(), &out) != 0) return;
    auto refuse = [&](const std::string& path) {
        struct stat in {};
        // Compares device and inode, not names, so a symbolic link, a hard link or another
        // spelling of the path is recognised too. An input that stat cannot find is passed over
        // here, as this check is only about being the same file.
        if (::stat(path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw PackError(Say(QT_TRANSLATE_NOOP("starsail-pack",
                                                  "'%1' is one of the saver's own files ('%2'); "
                                                  "writing the saver would replace it"),
                                r.output, path));
    };
    for (const auto& p : pictures) refuse(p.path);
    for (const std::string& m : r.music) refuse(m);
    if (!r.backgroundPath.empty()) refuse(r.backgroundPath);
}

// Cheap refusals come first: the command line, the stub, the output's clash with an input and the
// music are checked before pictures are converted. Only the numbers of the per-picture options
// have to wait until files are counted.
int Run(int argc, char** argv)
{
    Request r = ParseArguments(argc, argv);
    CheckRequest(r);
    ReadStub(r);

    std::vector<starsail::SkippedFile> skipped;
    std::vector<starsail::CollectedPicture> pictures =
        starsail::CollectPictures(r.inputs, r.sort, &std::cin, nullptr, &skipped);
    RefuseOutputAmongInputs(r, pictures);
    for (const std::string& m : r.music) r.pack.music.push_back(starsail::CheckMusicFile(m, r.pack.linked));
    // The background goes in front so that it is imported in the same pass as the pictures. From
    // here until it is taken out again, index 0 is the background and picture n is at index n. It
    // is added after RefuseOutputAmongInputs, which looks at its path separately.
    if (!r.backgroundPath.empty())
        pictures.insert(pictures.begin(), starsail::CollectPictures({r.backgroundPath}, r.sort).front());

    // Until this point the signals keep their default action, so Ctrl-C ends the program at once
    // even while it waits for names on standard input. From here on a signal only asks the work to
    // stop.
    std::signal(SIGINT, [](int) { gInterrupted = true; });
    std::signal(SIGTERM, [](int) { gInterrupted = true; });
    Progress progress;
    // Forwards to the one Progress by reference, so the import and the writer share its redraw
    // time and its mark of a line left on screen.
    auto report = [&](const starsail::PackProgress& p) { return progress(p); };
    starsail::PictureImport import(r.import);
    std::vector<starsail::PackFile> files = import.Prepare(pictures, report);
    size_t changed = 0;
    // files and pictures run in parallel, so the same index means the same picture. The count
    // starts after the background. A path that differs from its source means another file was made
    // for that picture, and an empty path means it was skipped.
    for (size_t i = r.backgroundPath.empty() ? 0 : 1; i < files.size(); ++i)
        changed += !files[i].path.empty() && files[i].path != pictures[i].path;
    if (!r.backgroundPath.empty()) {
        r.pack.background = files.front();
        files.erase(files.begin());
    }
    // Comes after the background's removal, so that files[n - 1] is picture n again.
    AttachPictures(r, std::move(files));
    import.Publish();
    // If this throws, on cancellation or a failed write, Commit is not reached.
    starsail::WriteSaverFile(r.pack, r.output, report);
    import.Commit();
    progress.Clear();
    // These go to standard error even without --verbose, because a picture the user asked for is
    // absent from the show. The exit status is still 0. Files passed over while collecting are a
    // separate list, which Report handles.
    for (const std::string& why : import.Skipped())
        std::fprintf(stderr, "starsail-pack: %s\n", Say(QT_TRANSLATE_NOOP("starsail-pack", "skipped %1"), why).c_str());
    Report(r, changed, import.Notes(), skipped);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The last argument replaces a value the user has set. It has to be done before the audio
    // library starts, which reads the variable then.
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // music is only tried, never heard
    std::signal(SIGXFSZ, SIG_IGN);          // a file size limit fails the write with a message
    QCoreApplication app(argc, argv);       // Qt's image plug-ins are loaded and unloaded under it
    // Handlers are tried from the top, so std::exception has to stay last or it would take errors
    // meant for a more specific one. Leaving Run by an exception has already destroyed its locals
    // when a message is printed.
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "starsail-pack: %s\n", e.message.c_str());
        std::fprintf(stderr, "%s\n", starsail::TrStd("starsail-pack", "Try 'starsail-pack --help'.").c_str());
        return 2;
    } catch (const starsail::PackCancelled&) {
        std::fprintf(stderr, "starsail-pack: %s\n",
                     starsail::TrStd("starsail-pack", "stopped; nothing was written").c_str());
        // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus 2, the number of
        // SIGINT. A stop by SIGTERM sets the same flag and so gives the same status.
        return 130;
    } catch (const PackError& e) {
        std::fprintf(stderr, "starsail-pack: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "starsail-pack: %s\n", e.what());
        return 2;
    }
}
