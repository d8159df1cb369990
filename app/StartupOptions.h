// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line:
//   torvelin [--data-dir DIR] [--card-image FILE] [--usb-id VID:PID]... [--demo] [FONTFACE]
#include <QString>
#include <QStringList>

struct StartupOptions {
    // Empty: the per-user data location.
    QString dataDir;
    // A card image that stands in for the adapter; empty for the real adapter.
    QString cardImage;
    // "VID:PID" of adapter clones to accept besides the known adapters.
    QStringList usbIds;
    // Use the demo card in the data folder, making it first when it is missing.
    bool demo = false;
    // The text that is no option, words joined by blanks; empty when there is none.
    QString fontFace;
    bool help = false;
    // Why the command line was refused; empty when it was fine.
    QString error;
};

// arguments without the program name.
StartupOptions ParseCommandLine(const QStringList& arguments);

// The face the skinned dialogs use for this command-line text.
QString ChooseFontFace(const QString& commandLineText);

QString UsageText();
