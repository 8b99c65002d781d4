// Our folders and the files written into them: private whatever the umask, and names near the
// file system's limit written like any other.
#include <sys/stat.h>
#include <climits>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(Files, OurFoldersArePrivateWhateverTheUmask)
{
    test::TempHome home("files-umask");
    // Below folders that do not exist yet, so that every level is ours to make.
    setenv("XDG_DATA_HOME", home.Path("new/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.Path("new/config").c_str(), 1);
    const mode_t old = ::umask(0);
    const std::string data = SystemDirectory(), config = ConfigDirectory();
    ::umask(old);
    for (const std::string& dir : {data, config, home.Path("new/share"), home.Path("new")})
        EXPECT_EQ(ModeOf(dir), 0700u) << dir;
    // A folder the user already has keeps what they gave it.
    std::filesystem::create_directories(home.Path("mine/starsail"));
    ::chmod(home.Path("mine/starsail").c_str(), 0750);
    setenv("XDG_CONFIG_HOME", home.Path("mine").c_str(), 1);
    ConfigDirectory();
    EXPECT_EQ(ModeOf(home.Path("mine/starsail")), 0750u);
}

TEST(Files, ANameNearTheLimitIsReplacedThroughAShortTemporaryName)
{
    test::TempDir dir;
    const std::string path = dir.path + std::string(250, 'n') + ".Scr";  // 254 bytes: one short of the limit
    ReplaceFileAtomically(path, "first");
    ReplaceFileAtomically(path, "second");
    EXPECT_EQ(ReadWholeFile(path), "second");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary file left beside it
}

}  // namespace
}  // namespace starsail
