// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl+C in the terminal, a logout or a kill end the program through Exit, so that a job writing
// to the card finishes its write instead of dying in the middle of it.
#include <QObject>
#include <functional>

class QSocketNotifier;

class ExitSignals : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the GUI thread after SIGINT, SIGTERM or SIGHUP.
    explicit ExitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    // Gives the signals back their default handling.
    ~ExitSignals() override;

    bool IsWatching() const { return notifier != nullptr; }

private:
    std::function<void()> onSignal;
    QSocketNotifier* notifier = nullptr;
};
