// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's QApplication: an exception that escapes an event handler ends the event, not
// the program (Qt does not let exceptions pass through its event loop).
#include <QApplication>

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
