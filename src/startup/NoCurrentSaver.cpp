/*
 * Helps a user who opens the current saver before there is one: a box explains how a saver becomes
 * current and offers to start the maker program. OfferMakerForNoCurrentSaver asks, looks the
 * program up with FindMaker and spawns it; every outcome but a successful start gives status 2.
 */
#include "startup/NoCurrentSaver.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>

#include "platform/MessageBox.h"
#include "platform/RunError.h"
#include "platform/Spawn.h"
#include "platform/XScreenSaverPrefs.h"

namespace starsail {

std::optional<std::string> FindMaker(const std::string& program)
{
    char buf[PATH_MAX];
    const std::string self = ::realpath(program.c_str(), buf) ? std::string(buf) : program;
    // "/usr/bin/starsail" gives "/usr/bin/starsail-maker". Without a slash rfind returns npos,
    // npos + 1 wraps to 0, and the bare name is tried in the working directory.
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "starsail-maker";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return FindOnPath("starsail-maker");
}

int OfferMakerForNoCurrentSaver(bool interactive)
{
    // Without a screen the line on standard error is all; the maker is never started unasked.
    if (!interactive) return 2;
    const char* title = "星帆图片屏幕保护";
    const BoxAnswer answer = ShowMessageBox(
        "还没有当前的屏幕保护。\r\r"
        "用“星帆图片屏幕保护制作”做一个屏保，做好后选择“安装”；"
        "或者运行一个 .exe 屏保文件并选择“安装”。安装的屏保就是当前的屏幕保护，"
        "这个菜单项打开它的设置。\r\r"
        "现在打开“星帆图片屏幕保护制作”吗？",
        title, BoxButtons::YesNo, BoxIcon::Information, BoxAnswer::Yes);
    if (answer != BoxAnswer::Yes) return 2;
    const std::optional<std::string> maker = FindMaker();
    if (!maker) {
        ShowMessageBox("找不到“星帆图片屏幕保护制作”（starsail-maker），请安装它。", title, BoxButtons::Ok,
                       BoxIcon::Warning);
        return 2;
    }
    try {
        SpawnProgram({*maker});
    } catch (const RunError& e) {
        ShowMessageBox("无法打开“星帆图片屏幕保护制作”：" + e.Description(), title, BoxButtons::Ok, BoxIcon::Warning);
        return 2;
    }
    return 0;
}

}  // namespace starsail
