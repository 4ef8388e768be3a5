#include "platform/beep.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zv {

namespace {

// Without a system beeper the terminal bell stands in: one BEL byte on
// standard output, flushed at once. A beep never fails towards its caller.
void sound(unsigned frequency, unsigned milliseconds) {
#ifdef _WIN32
    if (Beep(frequency, milliseconds)) return;
#else
    (void)frequency;
    (void)milliseconds;
#endif
    std::fputc(7, stdout);
    std::fflush(stdout);
}

}  // namespace

void beep_ok() { sound(1000, 120); }
void beep_err() { sound(600, 300); }

}  // namespace zv
