// Entries written out as files: the ones the show must open by name, and every entry for an
// export; how a message names an entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "package/PictureParts.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/Translations.h"

namespace starsail {

using pictures::CharsAfter;
using pictures::ErrorForErrno;
using pictures::Fd;

namespace {

// An export name carries the tag as stored; a separator in it must not reach another directory.
std::string SafeTag(const std::string& tag)
{
    std::string out = tag;
    for (char& c : out)
        if (c == '/' || c == '\\' || (unsigned char)c < 32) c = '_';
    return out;
}

// The extraction takes the size from the entry with surrounding blanks removed.
int64_t ExtractionSize(const SaverSettings& s, int32_t k) { return WholeNumber(CharsAfter(Trim(s.Entries.At(k)), 3)); }

}  // namespace

int64_t ExtractChunk(int64_t size, int64_t copied)
{
    const int64_t rest = size - copied;
    return rest < kExtractChunkSize ? rest : kExtractChunkSize;
}

std::string ExtractFileName(const SaverSettings& s, int32_t k, const std::string& dir, bool exportNaming)
{
    std::string name = dir + std::to_string(k);
    if (exportNaming) name += "." + SafeTag(EntryTag(s, k));
    return name;
}

std::string EntryDescription(const SaverSettings& s, int32_t k)
{
    if (k <= 0) return "背景图片";
    if (k <= s.PictureCount) return "第 " + std::to_string(k) + " 张图片";
    return "第 " + std::to_string(int64_t(k) - s.PictureCount) + " 个音乐文件";
}

RunError EntryError(const RunError& e, const SaverSettings& s, int32_t k, const std::string& path)
{
    std::string where = EntryDescription(s, k);
    if (!path.empty()) where += "（" + path + "）";
    return RunError(e.Number(), e.Description() + "：" + where);
}

void ExtractPayloadFiles(SaverContext& ctx, int32_t last, const std::string& dir)
{
    struct NamingOff {
        bool& flag;
        ~NamingOff() { flag = false; }
    } namingOff{ctx.start.ExportNaming};
    const SaverSettings& s = ctx.settings;
    const bool exportNaming = ctx.start.ExportNaming;
    const int32_t first = s.BackgroundMode == "3" ? 0 : 1;
    int64_t pos = EntryStart(s, first);
    std::vector<std::string> names;
    for (int32_t j = first; j <= last; ++j) names.push_back(ExtractFileName(s, j, dir, exportNaming));

    ctx.time.WaitTicks(5000);
    auto saver = FindNoCase(ctx.start.OwnPath);
    if (!saver) RaiseError(err::FileNotFound);
    Fd in(::open(saver->c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) RaiseError(ErrorForErrno(errno));
    struct stat st;
    if (::fstat(in.fd, &st) != 0) RaiseError(err::DeviceIo);
    const int64_t length = int64_t(st.st_size);
    std::string chunk;
    for (int32_t i = first; i <= last; ++i) try {
            const int64_t size = ExtractionSize(s, i);
            if (exportNaming || !ReadInPlace(EntryKind(s, i))) {
                if (size < 0) RaiseError(err::SubscriptOutOfRange);
                if (pos < 0 || pos > length || size > length - pos) RaiseError(err::InputPastEnd);
                // Complete files only under their final names: a full disk leaves none half written.
                PendingFile out(names[size_t(i - first)]);
                int64_t copied = 0;
                do {
                    const int64_t n = ExtractChunk(size, copied);
                    chunk.resize(size_t(n));
                    size_t got = 0;
                    while (got < size_t(n)) {
                        ssize_t r = ::pread(in.fd, chunk.data() + got, size_t(n) - got, off_t(pos + int64_t(got)));
                        if (r < 0 && errno == EINTR) continue;
                        if (r <= 0) RaiseError(err::InputPastEnd);
                        got += size_t(r);
                    }
                    out.Write(chunk);
                    pos += n;
                    copied += n;
                } while (copied < size);
                out.Commit(exportNaming);
            } else {
                pos += size;
            }
            ctx.time.LetEventsRun();
        } catch (const RunError& e) {
            // Files for the show go to a private temporary folder whose paths mean nothing to anyone;
            // an export names the file too, in the folder the user chose.
            const std::string& name = names[size_t(i - first)];
            std::string d = e.Description();
            const size_t at = d.find(name);
            if (at == std::string::npos) throw EntryError(e, s, i);
            const bool spaced = at > 0 && d[at - 1] == ' ';
            d.replace(at - (spaced ? 1 : 0), name.size() + (spaced ? 1 : 0),
                      EntryDescription(s, i) + (exportNaming ? "（" + name + "）" : std::string()));
            throw RunError(e.Number(), d);
        }
    chunk = std::string();
    ctx.start.ExportNaming = false;
    ctx.time.WaitTicks(5000);
}

int ExportSaver(SaverContext& ctx, const std::string& dirArg)
{
    if (auto failure = ReadShowPackage(ctx)) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1: the show package could not be read (错误 %2: %3)"),
                   ctx.start.OwnPath, std::to_string(failure->Number()), failure->Description())
                .c_str());
        return 1;
    }
    const SaverSettings& s = ctx.settings;
    if (!s.Embedded()) {
        std::fprintf(stderr, "starsail: %s\n",
                     TrFill("starsail",
                            QT_TRANSLATE_NOOP("starsail", "%1 holds no picture bytes: its entries are files on disk"),
                            ctx.start.OwnPath)
                         .c_str());
        return 1;
    }
    if (s.ExportForbidden == "1")
        std::fprintf(stderr, "starsail: %s\n",
                     TrStd("starsail", "note: this saver hides its export button; exporting anyway").c_str());
    std::string dir = dirArg.empty() ? std::string("./") : dirArg;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        // Say why it could not be made (no permission, no space…), else that a file stands there.
        if (made && made != std::errc::file_exists && made != std::errc::not_a_directory)
            std::fprintf(stderr, "starsail: %s\n",
                         TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1: the folder cannot be made: %2"), dir,
                                made.message())
                             .c_str());
        else
            std::fprintf(stderr, "starsail: %s\n",
                         TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1: not a directory"), dir).c_str());
        return 1;
    }
    if (dir.back() != '/') dir += '/';

    ctx.start.ExportNaming = true;
    const int32_t first = s.BackgroundMode == "3" ? 0 : 1;
    // An entry named like the saver in its own folder would be written over the saver.
    struct stat own {};
    if (::stat(ctx.start.OwnPath.c_str(), &own) == 0) {
        for (int32_t k = first; k <= s.EntryCount; ++k) {
            const std::string name = ExtractFileName(s, k, dir, true);
            struct stat st {};
            if (::stat(name.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino) {
                std::fprintf(
                    stderr, "starsail: %s\n",
                    TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1 would be written over the saver itself"), name)
                        .c_str());
                return 1;
            }
        }
    }
    ExtractPayloadFiles(ctx, s.EntryCount, dir);
    for (int32_t k = first; k <= s.EntryCount; ++k) {
        const std::string name = ExtractFileName(s, k, dir, true);
        std::printf("%s\t%lld\n", name.c_str(), (long long)FileLength(name));
    }
    return 0;
}

}  // namespace starsail
