// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program: sets the process-wide values from the command line, routes every message box to
// the skinned box, and runs the main window until Exit; a second start on the same data folder
// brings that window forward instead.
#include <QString>
#include <QStringList>
#include <functional>

#include "app/StartupOptions.h"

class CCardManagerApp {
public:
    // arguments without the program name.
    explicit CCardManagerApp(QStringList arguments);

    // The whole start-up and the main window's run; the process's exit code.
    int InitInstance();

    // Start-up without the window and the message-box hook: globals, data folder, adapter
    // stand-in. False (and a message) when the program cannot run.
    bool Prepare();
    // Its two halves: the command line, globals and data folder; then the adapter's stand-in
    // (the demo card or --card-image), which a second start on the folder never opens.
    bool PrepareFolder();
    bool PrepareStandIn();

    const StartupOptions& Options() const { return options; }
    // The sample card the demo card is copied from (CardSources.h).
    static QString SampleCardPath();
    static QString UnwritableFolderMessage(const QString& folder, const QString& why);
    // Whether the adapter (or the image standing in for it) is still attached.
    const std::function<bool()>& AdapterAttached() const { return adapterAttached; }

private:
    bool ChooseAppFolder();
    // The data folder, Saves or Temp that no file can be made in is named, once, at start.
    void WarnOfUnwritableFolder();
    bool AcceptUsbIds();

    QStringList arguments;
    StartupOptions options;
    std::function<bool()> adapterAttached;
};
