#include "platform/CodePage.h"

#include <iconv.h>
#include <cerrno>

namespace starsail {

namespace {
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (Open()) iconv_close(cd_);
    }
    // iconv_open's failure value is (iconv_t)-1.
    bool Open() const { return cd_ != iconv_t(-1); }  // NOLINT(performance-no-int-to-ptr)
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; on a bad sequence calls onBad (which may append a replacement) and skips
    // skipBad bytes, or gives up when skipBad is 0.
    bool Run(std::string_view in, std::string& out, bool replaceBad)
    {
        if (!Open()) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[4096];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, size_t(dst - buf));
            if (r == size_t(-1)) {
                if (errno == E2BIG) continue;
                if (!replaceBad) return false;
                out += "\xEF\xBF\xBD";
                ++src;
                --left;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, size_t(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
};
}  // namespace

std::string Cp936ToUtf8(std::string_view bytes)
{
    bool ascii = true;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(bytes);
    std::string out;
    Converter c("UTF-8", "CP936");
    c.Run(bytes, out, true);
    return out;
}

std::optional<std::string> Utf8ToCp936(std::string_view text)
{
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(text);
    std::string out;
    Converter c("CP936", "UTF-8");
    if (!c.Run(text, out, false)) return std::nullopt;
    return out;
}

}  // namespace starsail
