#include "platform/XScreenSaverPrefs.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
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
    // The value runs to the first newline that no backslash continues.
    size_t p = pr.valueBegin;
    std::vector<std::pair<size_t, size_t>> seps;
    for (; p < t.size(); ++p) {
        if (t[p] == '\n') break;
        if (t[p] != '\\' || p + 1 >= t.size()) continue;
        if (t[p + 1] == 'n') seps.push_back({p, p + 2});
        ++p;  // "\\", "\<newline>" and every other escape take two characters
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
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += std::string(key) + fill + value + "\n";
    };
    set("mode:", mode, "\t\t");
    set("selected:", std::to_string(selected), "\t");
    return text;
}

std::string EntryText(const std::string& name, const std::string& command) { return "\"" + name + "\"  " + command; }

bool SafeArgumentChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("/._-+,:@=%", c) != nullptr || c >= 0x80;
}

}  // namespace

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
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += "\nprograms:\t\t\t\t\t\t\t\t      \\\n" + line + "\\n\n";
    } else if (pr.entries.empty()) {
        text.insert(pr.valueBegin, "\t\t\t\t\t\t\t\t      \\\n" + line + "\\n");
    } else {
        const Piece& last = pr.pieces[pr.entries.back()];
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
std::optional<std::string> ReadIfPresent(const std::string& path, bool& unreadable, std::string& detail)
{
    unreadable = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        unreadable = true;
        detail = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    if (in) ss << in.rdbuf();
    if (!in || in.bad() || !S_ISREG(st.st_mode)) {
        unreadable = true;
        detail = path + ": " + (S_ISREG(st.st_mode) ? std::strerror(errno ? errno : EIO) : "not a regular file");
        return std::nullopt;
    }
    return ss.str();
}

XssResult WriteBack(const std::string& path, const std::string& before, const std::string& after)
{
    if (after == before) return {XssOutcome::Unchanged, {}};
    try {
        ReplaceFileAtomically(path, after);
    } catch (const std::exception& e) {
        return {XssOutcome::WriteFailed, path + ": " + e.what()};
    }
    return {XssOutcome::Updated, {}};
}
}  // namespace

XssResult RegisterXssSaver(const std::string& prefsPath, const std::string& appDefaultsPath, bool daemonInstalled,
                           const std::string& name, const std::string& command, XssSelection* before)
{
    bool unreadable = false;
    std::string detail;
    std::optional<std::string> text = ReadIfPresent(prefsPath, unreadable, detail);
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
    return WriteBack(prefsPath, old, SelectXssEntry(*text, name, command, before));
}

XssResult UnregisterXssSaver(const std::string& prefsPath, const std::string& command, const XssSelection& previous)
{
    bool unreadable = false;
    std::string detail;
    std::optional<std::string> text = ReadIfPresent(prefsPath, unreadable, detail);
    if (unreadable) return {XssOutcome::Unreadable, detail};
    if (!text) return {XssOutcome::Unchanged, {}};
    return WriteBack(prefsPath, *text, RemoveXssEntry(*text, command, previous));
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
