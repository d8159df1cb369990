// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ExitSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {
// Turns SIGINT, SIGTERM and SIGHUP into a callback on the Qt event loop. The handler writes one
// byte to the first end of a socket pair; a notifier on the second end wakes the loop, empties the
// socket and calls onSignal. The pair is global because a signal handler gets no object.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_signalFds[2] = {-1, -1};

// Only async-signal-safe work here: one byte for the GUI thread to find.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &byte, 1);
}
}  // namespace

ExitSignals::ExitSignals(std::function<void()> callback, QObject* parent)
    : QObject(parent), onSignal(std::move(callback)) {
    // A second object made while one is watching stays inert, with notifier null, as does one
    // whose socket pair fails.
    if (g_signalFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Emptying the socket first makes signals that arrived together one callback.
        while (::recv(g_signalFds[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        if (onSignal)
            onSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

ExitSignals::~ExitSignals() {
    if (!notifier)
        return;
    // Default handling comes back before the descriptors close, so the handler cannot write to a
    // closed one.
    for (int s : kSignals) ::signal(s, SIG_DFL);
    delete notifier;
    notifier = nullptr;
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
}
