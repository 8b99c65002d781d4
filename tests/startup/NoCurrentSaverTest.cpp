// The menu entry with no current saver: a box that says what to do and opens the maker on Yes.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Spawn.h"
#include "startup/NoCurrentSaver.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> gTexts;
BoxAnswer gAnswer = BoxAnswer::No;
BoxAnswer Answer(const std::string& text, const std::string&)
{
    gTexts.push_back(text);
    return gAnswer;
}

void Program(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    WriteWholeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
}

TEST(NoCurrentSaver, TheBoxSaysWhatToDoAndYesStartsTheMakerByItsPath)
{
    test::TempDir dir;
    Program(dir.path + "build/starsail");
    Program(dir.path + "build/starsail-maker");
    Program(dir.path + "bin/starsail-maker");
    fs::create_directories(dir.path + "empty");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    // The maker beside the player wins over one on PATH; with none beside, PATH's.
    setenv("PATH", (dir.path + "bin").c_str(), 1);
    EXPECT_EQ(FindMaker(dir.path + "build/starsail"), dir.path + "build/starsail-maker");
    EXPECT_EQ(FindMaker(dir.path + "empty/starsail"), dir.path + "bin/starsail-maker");
    setenv("PATH", (dir.path + "empty").c_str(), 1);
    EXPECT_EQ(FindMaker(dir.path + "empty/starsail"), std::nullopt);

    std::vector<std::vector<std::string>> started;
    SetSpawnHook([&](const std::vector<std::string>& argv) { started.push_back(argv); });
    SetBoxResponder(Answer);
    setenv("PATH", (dir.path + "bin").c_str(), 1);

    gAnswer = BoxAnswer::No;
    EXPECT_EQ(OfferMakerForNoCurrentSaver(true), 2);
    ASSERT_EQ(gTexts.size(), 1u);
    EXPECT_NE(gTexts[0].find("还没有当前的屏幕保护"), std::string::npos);
    EXPECT_NE(gTexts[0].find("“安装”"), std::string::npos);
    EXPECT_TRUE(started.empty());

    gAnswer = BoxAnswer::Yes;
    EXPECT_EQ(OfferMakerForNoCurrentSaver(true), 0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], std::vector<std::string>{dir.path + "bin/starsail-maker"});

    // No maker anywhere: a second box says so, nothing starts.
    setenv("PATH", (dir.path + "empty").c_str(), 1);
    gTexts.clear();
    EXPECT_EQ(OfferMakerForNoCurrentSaver(true), 2);
    ASSERT_EQ(gTexts.size(), 2u);
    EXPECT_NE(gTexts[1].find("starsail-maker"), std::string::npos);
    EXPECT_EQ(started.size(), 1u);

    // Without a screen there is no box to answer.
    gTexts.clear();
    EXPECT_EQ(OfferMakerForNoCurrentSaver(false), 2);
    EXPECT_TRUE(gTexts.empty());

    SetBoxResponder(nullptr);
    SetSpawnHook({});
    setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace starsail
