/*
 * Checks how an idle time is read, first as bare text and then as the timeout line of a
 * configuration file, and that a missing file, a good value and a bad one can be told apart.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "IdleConfig.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

TEST(IdleTime, Units)
{
    // A number without a unit counts as minutes, so "7" gives 7 × 60 × 1000 = 420000; one day is
    // the top, and an empty ms means refused.
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"5s", 5000},         {"10m", 600000}, {"7", 420000}, {" 3m ", 180000}, {"1s", 1000},   {"1440m", 86400000},
        {"86400s", 86400000}, {"0s", {}},      {"0", {}},     {"1441m", {}},    {"86401s", {}}, {"5h", {}},
        {"-1", {}},           {"", {}},        {"m", {}},     {"1.5m", {}},     {"2 m", {}},    {"10ms", {}},
        {"99999999999", {}},  {"abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIdleTime(c.text), c.ms) << "'" << c.text << "'";
}

TEST(IdleTime, ConfigFile)
{
    test::TempDir dir;
    const std::string path = dir.path + "idle.conf";
    std::string error;
    EXPECT_FALSE(IdleTimeFromConfig(path, error));  // no file: the default
    EXPECT_TRUE(error.empty());

    std::ofstream(path) << "# comment\n\nother=1\n timeout = 5m \n";
    EXPECT_EQ(IdleTimeFromConfig(path, error), 300000);
    EXPECT_TRUE(error.empty());

    // The refused text itself comes back in error.
    std::ofstream(path) << "timeout=soon\n";
    EXPECT_FALSE(IdleTimeFromConfig(path, error));
    EXPECT_EQ(error, "soon");
}

}  // namespace
}  // namespace starsail
