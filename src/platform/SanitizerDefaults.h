// Included once by each program's main. Under the sanitizers the leak suppressions of
// tests/lsan.supp are built in, so that they hold also for a player that a screen-saver daemon
// starts with a cleared environment.
#pragma once
#ifdef STARSAIL_LSAN_SUPPRESSIONS
extern "C" const char* __lsan_default_suppressions() { return STARSAIL_LSAN_SUPPRESSIONS; }
// GCC 12's leak checker loses track of the dynamic TLS of libraries loaded with dlopen once a
// process has opened more than one of our modules (FFmpeg's, then libheif's), and its tracer then
// crashes at exit reading a stale block ("Tracer caught signal 11"). Without following
// __tls_get_addr it scans no dynamic TLS: it can report more, never hide a leak.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
