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


}  // namespace starsail
