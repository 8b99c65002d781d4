// TERM and INT end every mode at once. The handler only notes the signal and writes a byte to a
// pipe that the event loop watches, so a wait blocked in the loop wakes at once; the loop then
// closes every open dialog and message box, and each mode ends through its normal clean-up. A
// second signal while that clean-up runs ends the process at once.
#pragma once

namespace starsail {

// Installs the handlers (once per process; safe to call again) and, once the application object
// exists, the notifier on the event loop.
void WatchStopSignals();
// The first stop signal received, 0 before one arrived.
int StopSignalNumber();
// The exit status of a run ended by signal n: 128 + n, as a shell reports a process killed by it.
inline int SignalExitStatus(int n) { return 128 + n; }
// Tests: forget a signal taken and arm the handlers again.
void ForgetStopSignal();

}  // namespace starsail
