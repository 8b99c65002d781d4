// PLACEHOLDER: each window replaces its entry here when it is written.
#include <cstdio>

#include "startup/Windows.h"

namespace starsail {

namespace {
int NotYet(const char* what)
{
    std::fprintf(stderr, "starsail: %s is not available in this build yet\n", what);
    return 3;
}
}  // namespace

int RunFrmPb(SaverContext&) { return NotYet("play mode"); }
int RunFrmSet(SaverContext&, bool) { return NotYet("the settings dialog"); }
int RunFrmPreview(SaverContext&) { return NotYet("the preview"); }
void RunFrmInfo(SaverContext& ctx) { ctx.start.InstallChoice = 0; NotYet("the install dialog"); }
int InstallSaver(SaverContext&) { return NotYet("installation"); }
int ExportSaver(SaverContext&, const std::string&) { return NotYet("export"); }

}  // namespace starsail
