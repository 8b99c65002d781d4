#include "platform/Convert.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/RunError.h"

namespace starsail {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// Length of the decimal number at the start of s (0 if none): [sign] digits [. digits] [e|E|d|D [sign] digits].
size_t NumberPrefix(std::string_view s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            ++j;
            ++expDigits;
        }
        if (expDigits > 0) i = j;
    }
    return i;
}

double ToDouble(std::string_view number)
{
    std::string copy(number);
    for (char& c : copy)
        if (c == 'd' || c == 'D') c = 'e';
    return std::strtod(copy.c_str(), nullptr);
}
}  // namespace

std::string Trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string ToUpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::optional<double> ParseDecimal(std::string_view text)
{
    std::string t = Trim(text);
    size_t n = NumberPrefix(t);
    if (n == 0 || n != t.size()) return std::nullopt;
    return ToDouble(t);
}

double DecimalNumber(std::string_view text)
{
    auto v = ParseDecimal(text);
    if (!v) RaiseError(err::TypeMismatch);
    if (!std::isfinite(*v)) RaiseError(err::Overflow);
    return *v;
}

float SingleNumber(std::string_view text)
{
    double v = DecimalNumber(text);
    if (std::fabs(v) > double(std::numeric_limits<float>::max())) RaiseError(err::Overflow);
    return float(v);
}

double NearestReal(double x) { return std::nearbyint(x); }  // default rounding mode: ties to even

int32_t Nearest(double x)
{
    double r = std::nearbyint(x);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) RaiseError(err::Overflow);
    return int32_t(r);
}

int64_t Nearest64(double x)
{
    double r = std::nearbyint(x);
    if (!(r >= -9.2e18 && r <= 9.2e18)) RaiseError(err::Overflow);
    return int64_t(r);
}

int32_t WholeNumber(std::string_view text) { return Nearest(DecimalNumber(text)); }

int16_t WholeNumber16(std::string_view text)
{
    int32_t v = WholeNumber(text);
    if (v < -32768 || v > 32767) RaiseError(err::Overflow);
    return int16_t(v);
}

double LeadingNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string_view rest = text.substr(i);
    size_t n = NumberPrefix(rest);
    if (n == 0) return 0.0;
    double v = ToDouble(rest.substr(0, n));
    return std::isfinite(v) ? v : 0.0;
}

std::string FormatSingle(float value)
{
    if (value == 0.0f) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", double(value));
    return buf;
}

}  // namespace starsail
