// The ~/.xscreensaver editor over any text: selecting our entry and removing it again. Whatever the
// file holds, an edit is either read by the daemon's rules as meant (our entry selected, then
// gone, with every other entry as it was) or refused, as the installer refuses to write it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/XScreenSaverPrefs.h"

namespace {
void Check(bool holds)
{
    if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace starsail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string command = "starsail --root /home/me/.local/share/starsail/Sea.Scr";
    XssSelection before;
    const std::string selected = SelectXssEntry(text, "星帆 – Sea", command, &before);
    if (!XssSelects(selected, command)) return 0;  // refused: the file is not written
    const XssReading was = ReadXssAsDaemon(text);
    const std::string removed = RemoveXssEntry(selected, command, before);
    Check(XssLacks(removed, command) || !XssLacks(text, command));
    // Every other entry is still there, in its order, when ours was not there before.
    if (XssLacks(text, command)) Check(ReadXssAsDaemon(removed).commands == was.commands);
    // Selecting again changes nothing more.
    Check(SelectXssEntry(selected, "星帆 – Sea", command) == selected);
    return 0;
}
