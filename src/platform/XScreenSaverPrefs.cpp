#include "platform/XScreenSaverPrefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Files.h"

namespace starsail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One piece of the programs value: an entry (or blanks) and the "\n" that ends it, if any.
struct Piece {
    size_t begin = 0;         // where the piece starts (after the previous separator)
    size_t contentBegin = 0;  // first character of the entry
    size_t contentEnd = 0;    // after its last non-blank character
    size_t sepBegin = 0;      // the "\n" separator; == sepEnd when there is none
    size_t sepEnd = 0;        // after the separator and a following continuation
    bool entry = false;       // not only blanks
    std::string name;         // pretty name, when the entry has one
    std::string command;      // blanks collapsed
};

struct Programs {
    bool found = false;
    size_t lineBegin = 0;   // the "programs:" line
    size_t valueBegin = 0;  // after "programs:"
    size_t end = 0;         // the newline that ends the value (or the end of the text)
    std::vector<Piece> pieces;
    std::vector<size_t> entries;  // indexes into pieces of the real entries, in order
};

size_t LineEnd(std::string_view t, size_t p)
{
    size_t e = t.find('\n', p);
    return e == std::string_view::npos ? t.size() : e;
}

// The start of the line that begins with key (after blanks) outside the programs value, or npos.
size_t FindKeyLine(std::string_view t, std::string_view key, size_t skipBegin = 0, size_t skipEnd = 0)
{
    for (size_t p = 0; p < t.size(); p = LineEnd(t, p) + 1) {
        if (p >= skipBegin && p < skipEnd) continue;
        size_t q = p;
        while (q < t.size() && IsBlank(t[q])) ++q;
        if (t.substr(q, key.size()) == key) return p;
    }
    return std::string_view::npos;
}

// Joins continuation lines and collapses blanks: what the daemon reads, for comparisons.
std::string Logical(std::string_view raw)
{
    std::string out;
    bool blank = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            ++i;
            blank = true;
            continue;
        }
        if (IsBlank(c) || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

void ParseEntry(Piece& piece, const std::string& logical)
{
    std::string_view s = logical;
    auto skip = [&] {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    };
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    skip();
    // A visual ("GL:", "default:") is one word ending in a colon.
    size_t word = s.find(' ');
    std::string_view first = s.substr(0, word);
    if (first.size() > 1 && first.back() == ':' && first.find('/') == std::string_view::npos &&
        first.find('"') == std::string_view::npos) {
        s.remove_prefix(first.size());
        skip();
    }
    if (!s.empty() && s.front() == '"') {
        size_t close = s.find('"', 1);
        if (close != std::string_view::npos) {
            piece.name = std::string(s.substr(1, close - 1));
            s.remove_prefix(close + 1);
            skip();
        }
    }
    piece.command = std::string(s);
}

// Skips blanks and continuations from p.
size_t SkipFill(std::string_view t, size_t p, size_t end)
{
    while (p < end) {
        if (IsBlank(t[p])) ++p;
        else if (t[p] == '\\' && p + 1 < end && t[p + 1] == '\n') p += 2;
        else if (t[p] == '\\' && p + 1 == t.size()) ++p;  // a continuation at the end of the file
        else break;
    }
    return p;
}

// The value that starts at valueBegin, on the line that starts at line.
Programs ParseValue(std::string_view t, size_t line, size_t valueBegin)
{
    Programs pr;
    pr.found = true;
    pr.lineBegin = line;
    pr.valueBegin = valueBegin;
    // The value runs to the first newline that no backslash continues. As the daemon reads its
    // file, a backslash right before a newline always continues the line, even one that follows
    // another backslash, and one before a blank does not.
    size_t p = pr.valueBegin;
    std::vector<std::pair<size_t, size_t>> seps;
    for (; p < t.size(); ++p) {
        if (t[p] == '\n') break;
        if (t[p] != '\\' || p + 1 >= t.size()) continue;
        if (t[p + 1] == 'n') seps.push_back({p, p + 2});
        // An escape takes two characters ("\n", "\<newline>", …), but in "\\" before a newline the
        // second backslash still continues the line.
        if (t[p + 1] == '\\' && p + 2 < t.size() && t[p + 2] == '\n') continue;
        ++p;
    }
    pr.end = p;
    size_t begin = pr.valueBegin;
    auto add = [&](size_t pieceEnd, size_t sepBegin, size_t sepEnd) {
        Piece piece;
        piece.begin = begin;
        piece.contentBegin = SkipFill(t, begin, pieceEnd);
        size_t e = pieceEnd;
        while (e > piece.contentBegin) {
            if (IsBlank(t[e - 1])) --e;
            else if (e >= 2 && t[e - 1] == '\n' && t[e - 2] == '\\') e -= 2;
            else if (e == t.size() && t[e - 1] == '\\') --e;  // a continuation at the end of the file
            else break;
        }
        piece.contentEnd = e;
        piece.sepBegin = sepBegin;
        piece.sepEnd = sepEnd;
        piece.entry = piece.contentEnd > piece.contentBegin;
        if (piece.entry)
            ParseEntry(piece, Logical(t.substr(piece.contentBegin, piece.contentEnd - piece.contentBegin)));
        if (piece.entry) pr.entries.push_back(pr.pieces.size());
        pr.pieces.push_back(piece);
    };
    for (auto [sb, se] : seps) {
        // A continuation right after the separator belongs to it: the next entry starts on a new line.
        size_t q = se;
        while (q < pr.end && IsBlank(t[q])) ++q;
        if (q + 1 < t.size() && t[q] == '\\' && t[q + 1] == '\n') se = q + 2;
        add(sb, sb, se);
        begin = se;
    }
    add(pr.end, pr.end, pr.end);
    return pr;
}

Programs ParsePrograms(std::string_view t)
{
    size_t line = FindKeyLine(t, "programs:");
    if (line == std::string_view::npos) return {};
    return ParseValue(t, line, t.find("programs:", line) + std::strlen("programs:"));
}

std::string Collapse(const std::string& command) { return Logical(command); }

// Index of the first entry running command, or -1.
int EntryIndex(const Programs& pr, const std::string& command)
{
    const std::string want = Collapse(command);
    for (size_t i = 0; i < pr.entries.size(); ++i)
        if (pr.pieces[pr.entries[i]].command == want) return int(i);
    return -1;
}

// The value of a "key:" line (its first word) and where it lies.
struct KeyValue {
    size_t valueBegin = std::string_view::npos, valueEnd = 0;
    std::string value;
};

KeyValue ReadKey(std::string_view t, std::string_view key, const Programs& pr)
{
    KeyValue kv;
    size_t line = FindKeyLine(t, key, pr.found ? pr.lineBegin : 0, pr.found ? pr.end : 0);
    if (line == std::string_view::npos) return kv;
    size_t p = t.find(key, line) + key.size();
    while (p < t.size() && IsBlank(t[p])) ++p;
    size_t e = p;
    while (e < t.size() && t[e] != '\n' && !IsBlank(t[e])) ++e;
    kv.valueBegin = p;
    kv.valueEnd = e;
    kv.value = std::string(t.substr(p, e - p));
    return kv;
}

int SelectedIndex(const KeyValue& kv)
{
    if (kv.value.empty()) return -1;
    char* end = nullptr;
    long v = std::strtol(kv.value.c_str(), &end, 10);
    if (end == kv.value.c_str() || v < -1 || v > 1000000) return -1;
    return int(v);
}

// Ends the text's last line so that a line added after it stands alone: a line ending in a
// backslash (a bare one at the end of the file too) would go on into it, so an empty line ends it.
void EndLastLine(std::string& text)
{
    if (text.empty()) return;
    if (text.back() != '\n') text += '\n';
    if (text.size() >= 2 && text[text.size() - 2] == '\\') text += '\n';
}

// Sets "mode:" and "selected:", keeping the rest of their lines; missing lines are added at the end.
std::string SetSelection(std::string text, const std::string& mode, int selected)
{
    auto set = [&](std::string_view key, const std::string& value, const char* fill) {
        Programs pr = ParsePrograms(text);
        KeyValue kv = ReadKey(text, key, pr);
        if (kv.valueBegin != std::string_view::npos) {
            text.replace(kv.valueBegin, kv.valueEnd - kv.valueBegin, value);
            return;
        }
        EndLastLine(text);
        text += std::string(key) + fill + value + "\n";
    };
    set("mode:", mode, "\t\t");
    set("selected:", std::to_string(selected), "\t");
    return text;
}

// The entry's text ends in an odd run of backslashes: an escape with nothing left to escape.
bool DanglingBackslash(std::string_view t, const Piece& piece)
{
    size_t n = 0;
    for (size_t e = piece.contentEnd; e > piece.contentBegin && t[e - 1] == '\\'; --e) ++n;
    return n % 2 == 1;
}

std::string EntryText(const std::string& name, const std::string& command) { return "\"" + name + "\"  " + command; }

bool SafeArgumentChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("/._-+,:@=%", c) != nullptr || c >= 0x80;
}

}  // namespace

XssReading ReadXssAsDaemon(std::string_view t)
{
    // Logical lines: a backslash right before a newline joins the next line to this one.
    std::vector<std::string> lines;
    std::string joined;
    for (size_t p = 0; p < t.size();) {
        const size_t e = LineEnd(t, p);
        std::string_view line = t.substr(p, e - p);
        p = e + 1;
        if (!line.empty() && line.back() == '\\') {  // at the end of the file, it goes on into nothing
            joined += line.substr(0, line.size() - 1);
            continue;
        }
        joined += line;
        lines.push_back(std::move(joined));
        joined.clear();
    }
    if (!joined.empty()) lines.push_back(std::move(joined));

    XssReading r;
    std::string selected;
    for (const std::string& l : lines) {
        std::string_view rest = l;
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        auto key = [&](std::string_view k) {
            if (rest.substr(0, k.size()) != k) return false;
            rest.remove_prefix(k.size());
            return true;
        };
        auto word = [&] {
            while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
            size_t n = 0;
            while (n < rest.size() && !IsBlank(rest[n])) ++n;
            return std::string(rest.substr(0, n));
        };
        // A key given twice counts as it was given last.
        if (key("programs:")) {
            r.commands.clear();
            for (size_t from = 0; from <= rest.size();) {
                size_t sep = rest.find("\\n", from);
                if (sep == std::string_view::npos) sep = rest.size();
                Piece piece;
                const std::string entry = Logical(rest.substr(from, sep - from));
                if (!entry.empty()) {
                    ParseEntry(piece, entry);
                    r.commands.push_back(piece.command);
                }
                from = sep + 2;
            }
        } else if (key("mode:")) {
            r.mode = word();
        } else if (key("selected:")) {
            selected = word();
        }
    }
    char* end = nullptr;
    const long v = std::strtol(selected.c_str(), &end, 10);
    r.selected = !selected.empty() && *end == 0 && v >= -1 && v <= 1000000 ? int(v) : -1;
    return r;
}

bool XssSelects(std::string_view prefs, const std::string& command)
{
    const XssReading r = ReadXssAsDaemon(prefs);
    return r.mode == "one" && r.selected >= 0 && size_t(r.selected) < r.commands.size() &&
           r.commands[size_t(r.selected)] == Collapse(command);
}

bool XssLacks(std::string_view prefs, const std::string& command)
{
    const XssReading r = ReadXssAsDaemon(prefs);
    return std::find(r.commands.begin(), r.commands.end(), Collapse(command)) == r.commands.end();
}

bool XssKeepsOthers(std::string_view before, std::string_view after, const std::string& command)
{
    const std::string ours = Collapse(command);
    auto others = [&](std::string_view text) {
        std::vector<std::string> commands = ReadXssAsDaemon(text).commands;
        commands.erase(std::remove(commands.begin(), commands.end(), ours), commands.end());
        return commands;
    };
    return others(before) == others(after);
}

std::string SelectXssEntry(std::string_view prefs, const std::string& name, const std::string& command,
                           XssSelection* before)
{
    std::string text(prefs);
    Programs pr = ParsePrograms(text);
    if (before) {
        *before = {};
        before->mode = ReadKey(text, "mode:", pr).value;
        int sel = SelectedIndex(ReadKey(text, "selected:", pr));
        if (sel >= 0 && size_t(sel) < pr.entries.size()) before->command = pr.pieces[pr.entries[size_t(sel)]].command;
    }
    const std::string entry = EntryText(name, command);
    const std::string line = "\t      " + entry + "\t\t\t    ";
    int index = EntryIndex(pr, command);
    if (index >= 0) {
        const Piece& pc = pr.pieces[pr.entries[size_t(index)]];
        // An entry the daemon re-wrapped is still ours: only a new name rewrites it.
        if (pc.name != name || text[pc.contentBegin] == '-')
            text.replace(pc.contentBegin, pc.contentEnd - pc.contentBegin, entry);
    } else if (!pr.found) {
        EndLastLine(text);
        text += "\nprograms:\t\t\t\t\t\t\t\t      \\\n" + line + "\\n\n";
    } else {
        // After the last entry that ends as an entry: a stray backslash at the end of the value
        // (before a blank, or the end of the file) would swallow the separator put after it. With
        // none, ours goes first.
        size_t k = pr.entries.size();
        while (k > 0 && DanglingBackslash(text, pr.pieces[pr.entries[k - 1]])) --k;
        if (k == 0) {
            text.insert(pr.valueBegin, "\t\t\t\t\t\t\t\t      \\\n" + line + "\\n");
            pr = ParsePrograms(text);
            return SetSelection(text, "one", EntryIndex(pr, command));
        }
        const Piece& last = pr.pieces[pr.entries[k - 1]];
        if (last.sepBegin == last.sepEnd) {
            text.insert(last.contentEnd, "\\n\\\n\t      " + entry);
        } else if (text.compare(last.sepEnd - 2, 2, "\\\n") == 0) {
            text.insert(last.sepEnd, line + "\\n\\\n");
        } else {
            text.insert(last.sepEnd, "\\\n" + line + "\\n");
        }
    }
    pr = ParsePrograms(text);
    return SetSelection(text, "one", EntryIndex(pr, command));
}

std::string RemoveXssEntry(std::string_view prefs, const std::string& command, const XssSelection& previous)
{
    std::string text(prefs);
    Programs pr = ParsePrograms(text);
    const std::string want = Collapse(command);
    std::vector<size_t> ours;  // entry indexes
    for (size_t i = 0; i < pr.entries.size(); ++i)
        if (pr.pieces[pr.entries[i]].command == want) ours.push_back(i);
    if (ours.empty()) return text;

    const std::string mode = ReadKey(text, "mode:", pr).value;
    const int selected = SelectedIndex(ReadKey(text, "selected:", pr));
    bool oursSelected = false;
    int removedBefore = 0;
    for (size_t i : ours) {
        if (int(i) == selected) oursSelected = true;
        if (int(i) < selected) ++removedBefore;
    }

    for (auto it = ours.rbegin(); it != ours.rend(); ++it) {
        const size_t k = pr.entries[*it];
        const Piece& pc = pr.pieces[k];
        if (pc.sepBegin != pc.sepEnd) {
            // Its own lines go; the first entry shares its line with "programs:", so only the entry
            // does, with the fill before it when the list becomes empty.
            size_t from = pr.entries.size() == 1 ? pr.valueBegin : pc.contentBegin;
            if (k > 0) {
                // Without a continuation after it, it was the last on its line: the one before it
                // ends the list again.
                const bool ownLines = text.compare(pc.sepEnd - 2, 2, "\\\n") == 0;
                from = ownLines ? pc.begin : pr.pieces[k - 1].sepBegin + 2;
            }
            text.erase(from, pc.sepEnd - from);
        } else if (k > 0) {
            // The last entry without a separator: the one before it becomes the last.
            const Piece& prev = pr.pieces[k - 1];
            text.erase(prev.sepBegin, pc.contentEnd - prev.sepBegin);
        } else {
            text.erase(pc.contentBegin, pc.contentEnd - pc.contentBegin);
        }
    }

    pr = ParsePrograms(text);
    if (!oursSelected) {
        if (selected < 0 || removedBefore == 0) return text;
        return SetSelection(text, mode.empty() ? "random" : mode, selected - removedBefore);
    }
    const int back = previous.command.empty() ? -1 : EntryIndex(pr, previous.command);
    if (back >= 0) return SetSelection(text, previous.mode.empty() ? "one" : previous.mode, back);
    if (!previous.mode.empty() && previous.mode != "one") return SetSelection(text, previous.mode, -1);
    return SetSelection(text, "random", -1);
}

bool HasXssEntry(std::string_view prefs, const std::string& command)
{
    return EntryIndex(ParsePrograms(prefs), command) >= 0;
}

std::string NewXssPrefs(std::string_view appDefaults)
{
    std::string text =
        "# XScreenSaver Preferences File\n"
        "# Started by starsail from the daemon's own list of screen savers.\n"
        "\n"
        "mode:\t\trandom\n"
        "selected:\t-1\n"
        "\n";
    // The app-defaults resource is "*programs:" (or "XScreenSaver.programs:").
    for (size_t p = 0; p < appDefaults.size(); p = LineEnd(appDefaults, p) + 1) {
        for (std::string_view key : {"*programs:", "XScreenSaver.programs:"}) {
            if (appDefaults.substr(p, key.size()) != key) continue;
            Programs pr = ParseValue(appDefaults, p, p + key.size());
            std::string_view value = appDefaults.substr(pr.valueBegin, pr.end - pr.valueBegin);
            return text + "programs:" + std::string(value) + "\n\n";
        }
    }
    return text + "programs:\n";
}

std::string XssSaverCommand(const std::string& player, const std::string& saverPath)
{
    auto argument = [](const std::string& s) {
        bool plain = !s.empty() && s.compare(0, 7, "file://") != 0;
        for (unsigned char c : s) plain = plain && SafeArgumentChar(c) && c != '%';
        if (plain) return s;
        // Anything else travels as a file URI, which the player reads back.
        static const char* hex = "0123456789ABCDEF";
        std::string out = "file://";
        for (unsigned char c : s) {
            if (std::isalnum(c) || std::strchr("/._-", c)) {
                out += char(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    return argument(player) + " --root " + argument(saverPath);
}

std::string XssEntryName(const std::string& baseName)
{
    std::string name = "星帆 – ";
    for (unsigned char c : baseName) {
        if (c == '"') name += '\'';
        else if (c == '\\' || c < 0x20 || c == 0x7F) name += '_';
        else name += char(c);
    }
    return name;
}

namespace {
// Where the preferences are written: the file itself, or the one its link points to (a dotfile
// manager's link stays a link), and the mode it has.
struct PrefsFile {
    std::string target;
    mode_t mode = 0644;
    bool exists = false;
};

// The file is opened without waiting and only read when it is a regular file: a FIFO or a device
// in its place must neither hang install nor be read.
std::optional<std::string> ReadIfPresent(const std::string& path, bool& unreadable, std::string& detail,
                                         PrefsFile* file = nullptr)
{
    unreadable = false;
    auto fail = [&](const std::string& where, const std::string& why) {
        unreadable = true;
        detail = where + "：" + why;
        return std::nullopt;
    };
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return fail(path, std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) return fail(path, std::strerror(errno));
        target = resolved;
    }
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(target, std::strerror(errno));
    std::string text;
    int e = 0;
    if (::fstat(fd, &st) != 0) {
        e = errno;
    } else if (S_ISREG(st.st_mode)) {
        e = ReadRest(fd, text);
    }
    ::close(fd);
    if (e != 0) return fail(target, std::strerror(e));
    if (!S_ISREG(st.st_mode)) return fail(target, "不是普通文件");
    if (file) *file = {target, mode_t(st.st_mode & 07777), true};
    return text;
}

XssResult WriteBack(const PrefsFile& file, const std::string& before, const std::string& after)
{
    if (after == before) return {XssOutcome::Unchanged, {}};
    // A file the user made read-only is theirs to keep as it is.
    if (file.exists && ((file.mode & S_IWUSR) == 0 || ::access(file.target.c_str(), W_OK) != 0))
        return {XssOutcome::WriteFailed, file.target + "：是只读文件"};
    try {
        PendingFile out(file.target, file.mode);
        out.Write(after);
        out.Commit();
    } catch (const std::exception& e) {
        return {XssOutcome::WriteFailed, file.target + ": " + e.what()};
    }
    return {XssOutcome::Updated, {}};
}
}  // namespace

XssResult RegisterXssSaver(const std::string& prefsPath, const std::string& appDefaultsPath, bool daemonInstalled,
                           const std::string& name, const std::string& command, XssSelection* before)
{
    bool unreadable = false;
    std::string detail;
    PrefsFile file{prefsPath};
    std::optional<std::string> text = ReadIfPresent(prefsPath, unreadable, detail, &file);
    if (unreadable) return {XssOutcome::Unreadable, detail};
    std::string old;
    if (text) {
        old = *text;
    } else {
        if (!daemonInstalled) return {XssOutcome::NoDaemon, {}};
        bool adUnreadable = false;
        std::string ignored;
        text = NewXssPrefs(ReadIfPresent(appDefaultsPath, adUnreadable, ignored).value_or(""));
    }
    XssSelection was;
    const std::string after = SelectXssEntry(*text, name, command, &was);
    // Read back as the daemon will: a file it would read otherwise is not written.
    if (!XssSelects(after, command) || (!old.empty() && !XssKeepsOthers(old, after, command)))
        return {XssOutcome::WriteFailed, file.target + "：改动后 xscreensaver 读到的不会是这个屏幕保护"};
    if (before) *before = was;
    return WriteBack(file, old, after);
}

XssResult UnregisterXssSaver(const std::string& prefsPath, const std::string& command, const XssSelection& previous)
{
    bool unreadable = false;
    std::string detail;
    PrefsFile file{prefsPath};
    std::optional<std::string> text = ReadIfPresent(prefsPath, unreadable, detail, &file);
    if (unreadable) return {XssOutcome::Unreadable, detail};
    if (!text) return {XssOutcome::Unchanged, {}};
    const std::string after = RemoveXssEntry(*text, command, previous);
    if (after != *text && (!XssLacks(after, command) || !XssKeepsOthers(*text, after, command)))
        return {XssOutcome::WriteFailed, file.target + "：改动后 xscreensaver 仍会读到这个屏幕保护"};
    return WriteBack(file, *text, after);
}

std::string XssPrefsPath()
{
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.xscreensaver";
}

std::string XssAppDefaultsPath() { return "/etc/X11/app-defaults/XScreenSaver"; }

std::optional<std::string> FindOnPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<std::string>(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

bool XssDaemonInstalled() { return FindOnPath("xscreensaver").has_value(); }

}  // namespace starsail
