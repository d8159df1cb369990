// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GuardedApplication.h"

#include <cstdio>
#include <exception>

// Runs each event through QApplication::notify inside a try block; an exception is written to
// stderr and the event returns false, as not handled, so the event loop carries on.
GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvelin: an event ended with an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "torvelin: an event ended with an unknown error\n");
    }
    return false;
}
