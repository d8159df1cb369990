// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log for bug reports: with TORVELIN_DEBUG=1 in the environment, one line per step to stderr
// (device found and claimed, failed commands, card operations and their results). Off, a call
// costs one test of a flag read once; its arguments are not even evaluated.
#include <cstdarg>

// Whether TORVELIN_DEBUG=1 was set; read from the environment on the first call only.
bool DebugLogEnabled();

// One line "torvelin: SECONDS.MICROS TEXT" on stderr, SECONDS being the wall clock's.
// printf-style; use through TORVELIN_LOG so that nothing is formatted when the log is off.
void DebugLogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define TORVELIN_LOG(...)               \
    do {                                \
        if (DebugLogEnabled()) {        \
            DebugLogWrite(__VA_ARGS__); \
        }                               \
    } while (false)
