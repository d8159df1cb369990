// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the command line says when a signal ends it in the middle of a step that leaves something
// to do (a restore cut short is run again): held while the step runs, printed by the handler that
// RemoveLeftoversOnSignals installs.
#include <string>

namespace platform {

class SignalNote {
public:
    // text, a line ending in '\n', is printed on stderr if a handled signal ends the program while
    // this note is held. One note at a time; a newer one stands in for an older until it goes.
    explicit SignalNote(std::string text);
    ~SignalNote();
    SignalNote(const SignalNote&) = delete;
    SignalNote& operator=(const SignalNote&) = delete;

private:
    std::string text_;
    const SignalNote* previous_;
};

// Writes the note held now, if any, to stderr. Async-signal-safe.
void PrintSignalNote();

}  // namespace platform
