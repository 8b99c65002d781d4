// Included once by each program's main. Under the sanitizers the leak suppressions of
// tests/lsan.supp are built in, so that they hold also for a player that a screen-saver daemon
// starts with a cleared environment.
#pragma once
#ifdef STARSAIL_LSAN_SUPPRESSIONS
extern "C" const char* __lsan_default_suppressions() { return STARSAIL_LSAN_SUPPRESSIONS; }
#endif
