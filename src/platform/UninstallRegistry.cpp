/*
 * Stores string values under named keys in a text file, with nothing cached between calls. A
 * change loads the whole file, edits the list in memory and writes it all back; escaping on save
 * and unescaping on load are inverses, so control characters survive the trip. Changes let a read
 * error through before anything is written, whereas queries take it as an empty list.
 */
#include "platform/UninstallRegistry.h"

#include <vector>

#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail {

namespace {
struct Section {
    std::string key;
    std::vector<std::pair<std::string, std::string>> values;
};

bool NeedsEscape(unsigned char c, const char* extra)
{
    // "%" must be escaped too: a literal "%41" is stored as "%2541", otherwise it would come back
    // as "A". Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
    if (c < 0x20 || c == 0x7F || c == '%') return true;
    for (const char* p = extra; *p; ++p)
        if (char(c) == *p) return true;
    return false;
}

std::string Escape(const std::string& text, const char* extra)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (NeedsEscape(c, extra)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the "%". A cut-off or malformed escape such as "%4" at the
        // end or "%zz" is kept literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool SameKey(const std::string& a, const std::string& b) { return ToUpperAscii(a) == ToUpperAscii(b); }

// The entries as stored. A file that is there but cannot be read is an error, never an empty list:
// writing that list back would lose every other entry.
std::vector<Section> Load()
{
    std::vector<Section> sections;
    const auto path = FindNoCase(UninstallRegistryPath());
    if (!path) return sections;
    const std::string text = ReadRegularFile(*path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Accepts CRLF line ends. A carriage return that belongs to a value is stored as %0D, so
        // it is not lost here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({Unescape(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        auto eq = line.find('=');
        // Splits at the first "=", so a value may contain more of them. Lines without one, or
        // ahead of the first section, are not kept and disappear at the next Save.
        if (eq == std::string::npos || sections.empty()) continue;
        sections.back().values.emplace_back(Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1)));
    }
    return sections;
}

void Save(const std::vector<Section>& sections)
{
    std::string text;
    for (const Section& s : sections) {
        text += "[" + Escape(s.key, "]") + "]\n";
        // "[" is escaped in names because Load tests for a section header first: name "[x" with
        // value "y]" would otherwise read back as a section.
        for (const auto& [name, value] : s.values) text += Escape(name, "=[") + "=" + Escape(value, "") + "\n";
        text += "\n";
    }
    ReplaceFileAtomically(UninstallRegistryPath(), text);
}
}  // namespace

std::string UninstallRegistryPath() { return ConfigDirectory() + "uninstall.ini"; }

void SetRegistryValue(const std::string& key, const std::string& name, const std::string& value)
{
    std::vector<Section> sections = Load();
    Section* target = nullptr;
    for (Section& s : sections)
        if (SameKey(s.key, key)) target = &s;
    if (!target) {
        sections.push_back({key, {}});
        // Taken after push_back, which may move the sections.
        target = &sections.back();
    }
    bool set = false;
    // Goes on after a match so that duplicates of the name all get the new value; the stored
    // spelling of the name stays.
    for (auto& [n, v] : target->values) {
        if (SameKey(n, name)) {
            v = value;
            set = true;
        }
    }
    if (!set) target->values.emplace_back(name, value);
    Save(sections);
}

// Reading an unreadable file finds nothing.
std::vector<Section> LoadForReading()
{
    try {
        return Load();
    } catch (const RunError&) {
        return {};
    }
}

std::optional<std::string> RegistryValue(const std::string& key, const std::string& name)
{
    for (const Section& s : LoadForReading()) {
        if (!SameKey(s.key, key)) continue;
        for (const auto& [n, v] : s.values)
            if (SameKey(n, name)) return v;
    }
    return std::nullopt;
}

bool RegistryKeyExists(const std::string& key)
{
    for (const Section& s : LoadForReading())
        if (SameKey(s.key, key)) return true;
    return false;
}

void DeleteRegistryKey(const std::string& key)
{
    std::vector<Section> sections = Load();
    const size_t before = sections.size();
    std::erase_if(sections, [&](const Section& s) { return SameKey(s.key, key); });
    // Without a match the file is neither created nor rewritten.
    if (sections.size() != before) Save(sections);
}

}  // namespace starsail
