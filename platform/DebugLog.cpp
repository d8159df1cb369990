// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DebugLog.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ReadSwitch() {
    const char* value = std::getenv("TORVELIN_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Wall-clock seconds, so that a log can be lined up with the system's own and with a script's
// start time.
double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

bool DebugLogEnabled() {
    static const bool enabled = ReadSwitch();
    return enabled;
}

void DebugLogWrite(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One write per line, so that lines from several threads do not interleave.
    char line[1100];
    int n = std::snprintf(line, sizeof line, "torvelin: %.6f %s\n", WallSeconds(), text);
    if (n > 0) {
        std::fwrite(line, 1, std::min<size_t>(size_t(n), sizeof line - 1), stderr);
    }
}
