/*
 * Turns the text of an idle time into milliseconds, whether it is given directly or stands in a
 * settings file. IdleTimeFromConfig picks out the timeout lines and leaves units and limits to
 * ParseIdleTime.
 */
#include "IdleConfig.h"

#include <cctype>
#include <fstream>

#include "platform/Files.h"

namespace starsail {

namespace {
std::string Trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}
}  // namespace

std::optional<int64_t> ParseIdleTime(const std::string& text)
{
    std::string t = Trimmed(text);
    int64_t unit = 60 * 1000;
    // "90s" gives 90000; "10" and "10m" both give 600000.
    if (!t.empty() && (t.back() == 's' || t.back() == 'm')) {
        unit = t.back() == 's' ? 1000 : 60 * 1000;
        t.pop_back();
    }
    // Nine digits at most keep the product in range: 999999999 minutes are about 6e13 ms, far
    // below the int64_t limit.
    if (t.empty() || t.size() > 9) return std::nullopt;
    int64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    const int64_t ms = n * unit;
    if (ms < 1000 || ms > kLongestIdleMs) return std::nullopt;
    return ms;
}

std::optional<int64_t> IdleTimeFromConfig(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    std::string line;
    std::optional<int64_t> found;
    while (in && std::getline(in, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || Trimmed(line.substr(0, eq)) != "timeout") continue;
        const std::string value = Trimmed(line.substr(eq + 1));
        found = ParseIdleTime(value);
        // A later timeout line replaces an earlier one, but a bad value ends the reading at once,
        // even after a good one.
        if (!found) {
            error = value;
            return std::nullopt;
        }
    }
    return found;
}

std::string IdleConfigPath() { return ConfigDirectory() + "idle.conf"; }

}  // namespace starsail
