// The saver's name and command line: base name, extension, the mode they dispatch to and the
// window handle after "/p" and "/a".
#include <gtest/gtest.h>

#include "platform/Convert.h"
#include "startup/SaverMain.h"

namespace starsail {
namespace {

// Runs a table of saver paths and command lines through the name splitter, the mode dispatch and
// the handle parser. The split comes first, because dispatch works on the start values it fills as
// well as on the command line. No files are opened, so the paths need not exist.
TEST(Startup, NameAndCommandLineDispatch)
{
    struct Case {
        std::string ownPath, commandLine;
        // The base name ends at the last dot, so "My.Pictures.scr" gives "My.Pictures". At most
        // three letters of the extension are kept: "Show.exec" gives "exe" and counts as a
        // program. A name without a dot is its own extension, as with "Readme".
        std::string baseName, extension;
        bool installFirst;  // the extension is EXE in some case: the install dialog comes first
        // With no command line, scr in either case leads to the settings and other extensions to
        // play. A switch is recognised in upper or lower case, and an unknown one such as "/x"
        // plays.
        SaverMode mode;     // after the install flow chose "run"
        // Read from directly after the switch letter, with blanks and tabs skipped: "/P1234" gives
        // 1234 and "/p \t 77 88" gives 77. A colon stops the number, so "/p:1234" gives 0, and so
        // does a negative value. Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives
        // 14.
        uint64_t handle;
    } cases[] = {
        {"/s/Sea.scr", "", "Sea", "scr", false, SaverMode::Settings, 0},
        {"/s/Sea.scr", "/s", "Sea", "scr", false, SaverMode::Play, 0},
        {"/s/Sea.scr", "/S", "Sea", "scr", false, SaverMode::Play, 0},
        {"/s/Sea.scr", "/c:1234", "Sea", "scr", false, SaverMode::Settings, 0},
        {"/s/Sea.scr", "/C", "Sea", "scr", false, SaverMode::Settings, 0},
        {"/s/Sea.scr", "/x", "Sea", "scr", false, SaverMode::Play, 0},
        {"/s/Sea.scr", "/", "Sea", "scr", false, SaverMode::Play, 0},
        {"/s/Sea.scr", "/u", "Sea", "scr", false, SaverMode::Uninstall, 0},
        {"/s/SEA.SCR", "", "SEA", "SCR", false, SaverMode::Settings, 0},
        {"/s/Sea.exe", "", "Sea", "exe", true, SaverMode::Play, 0},
        {"/s/Sea.EXE", "/c", "Sea", "EXE", true, SaverMode::Settings, 0},
        {"/s/My.Pictures.scr", "/s", "My.Pictures", "scr", false, SaverMode::Play, 0},
        {"/s/Readme", "", "Readme", "Readme", false, SaverMode::Play, 0},
        {"/s/Show.exec", "", "Show", "exe", true, SaverMode::Play, 0},  // its last three letters are "xec"
        {"/s/old.scr.bak", "", "old.scr", "bak", false, SaverMode::Play, 0},
        {"C:\\WINDOWS\\SYSTEM\\Sea.scr", "/s", "Sea", "scr", false, SaverMode::Play, 0},
        {"/s/Sea.scr", "/p 1234", "Sea", "scr", false, SaverMode::Preview, 1234},
        {"/s/Sea.scr", "/P1234", "Sea", "scr", false, SaverMode::Preview, 1234},
        {"/s/Sea.scr", "/p:1234", "Sea", "scr", false, SaverMode::Preview, 0},
        {"/s/Sea.scr", "/p \t 77 88", "Sea", "scr", false, SaverMode::Preview, 77},
        {"/s/Sea.scr", "/p 12.5", "Sea", "scr", false, SaverMode::Preview, 12},  // halves to even
        {"/s/Sea.scr", "/p 13.5", "Sea", "scr", false, SaverMode::Preview, 14},
        {"/s/Sea.scr", "/p -5", "Sea", "scr", false, SaverMode::Preview, 0},
        {"/s/Sea.scr", "/p", "Sea", "scr", false, SaverMode::Preview, 0},
        {"/s/Sea.scr", "/a 4711", "Sea", "scr", false, SaverMode::Password, 4711},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownPath + " " + c.commandLine);
        // A new object for each row, so nothing is carried over from the row before.
        StartupValues st;
        st.OwnPath = c.ownPath;
        st.CommandLine = c.commandLine;
        SplitSaverName(st.OwnPath, st.BaseName, st.Extension);
        EXPECT_EQ(st.BaseName, c.baseName);
        EXPECT_EQ(st.Extension, c.extension);
        EXPECT_EQ(ToUpperAscii(st.Extension) == "EXE", c.installFirst);
        EXPECT_EQ(DispatchTarget(st), c.mode) << ModeName(DispatchTarget(st));
        // Checked for the other modes too: "/c:1234" must give 0.
        EXPECT_EQ(HandleFromCommandLine(st.CommandLine), c.handle);
    }
}

}  // namespace
}  // namespace starsail
