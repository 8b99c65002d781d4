// The four windows of the system. Each runs its mode to the end and returns the exit status.
#pragma once
#include <string>

#include "startup/SaverContext.h"

namespace starsail {

int RunFrmPb(SaverContext& ctx);                      // play, full screen
int RunFrmSet(SaverContext& ctx, bool uninstallOnly); // settings dialog; "/U" loads it hidden and uninstalls
int RunFrmPreview(SaverContext& ctx);                 // preview inside the window ParentWindow
// The install dialog: sets ctx.start.InstallChoice (1 install, 2 run, 0 neither).
void RunFrmInfo(SaverContext& ctx);
// The install flow after FrmInfo chose install; returns the exit status.
int InstallSaver(SaverContext& ctx);
// `starsail --export DIR SAVER`: every entry written as number.tag, as the dialog's export does.
int ExportSaver(SaverContext& ctx, const std::string& dir);

}  // namespace starsail
