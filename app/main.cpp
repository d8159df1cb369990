// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "app/CCardManagerApp.h"
#include "app/GuardedApplication.h"

// Names the Qt application, then hands the command line to the program object, whose InitInstance
// result becomes the exit code.
int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("torvelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Torvelin"));
    QApplication::setDesktopFileName(QStringLiteral("org.torvelin.Torvelin"));
    QStringList arguments = QApplication::arguments();
    // The first argument is the program's own name: "torvelin a.sav" leaves "a.sav".
    arguments.removeFirst();
    CCardManagerApp program(arguments);
    return program.InitInstance();
}
