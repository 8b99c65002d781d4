// The ~/.xscreensaver editor over any text: selecting our entry and removing it again. Whatever the
// file holds, an edit is either read by the daemon's rules as meant (our entry selected, then
// gone, with every other entry as it was) or refused, as the installer refuses to write it.
// Run by scripts/fuzz.sh xssprefs.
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
    // Refused (the file is not written) unless the daemon reads our entry selected and every
    // other entry as it was.
    if (!XssSelects(selected, command) || !XssKeepsOthers(text, selected, command)) return 0;
    // Taking out what we put in gives the list back; an entry of ours that was there before may
    // stand where the editor does not reach (a second programs line), and its removal is refused.
    const std::string removed = RemoveXssEntry(selected, command, before);
    if (XssLacks(text, command)) {
        Check(XssLacks(removed, command));
        Check(XssKeepsOthers(text, removed, command));
    }
    // Selecting again changes nothing more.
    Check(SelectXssEntry(selected, "星帆 – Sea", command) == selected);
    return 0;
}
