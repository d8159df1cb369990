// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartupOptions.h"

#include "platform/usb/UsbIds.h"

// Reads the arguments from left to right into a StartupOptions and stops at the first one it
// refuses. Options that take a value consume the following argument; text that is no option is
// gathered as the font face. The caller has to look at error first, since the fields read before a
// refusal stay filled in.
StartupOptions ParseCommandLine(const QStringList& arguments) {
    StartupOptions options;
    QStringList words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Takes the next argument whatever it looks like, so "--data-dir --demo" names a folder
        // "--demo". Moving i on keeps the loop from reading the value again as an option.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("%1 needs a value").arg(arg);
                return;
            }
            out = arguments[++i];
        };
        if (arg == QLatin1String("--data-dir")) {
            value(options.dataDir);
        } else if (arg == QLatin1String("--card-image")) {
            value(options.cardImage);
        } else if (arg == QLatin1String("--usb-id")) {
            QString id;
            // With the value missing, id stays empty and error is already set, so neither branch
            // below adds an id or replaces the message.
            value(id);
            // Refused here with the other bad arguments, before any window or question.
            if (options.error.isEmpty() && !ParseUsbId(id.toStdString()))
                options.error =
                    QStringLiteral(
                        "--usb-id %1 is no USB id; give it as VID:PID in hexadecimal, for example 058f:9380")
                        .arg(id);
            else if (!id.isEmpty())
                options.usbIds << id;
        } else if (arg == QLatin1String("--demo")) {
            options.demo = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            options.error = QStringLiteral("unknown option %1").arg(arg);
        } else {
            // Only "--" marks an unknown option; a word such as "-x" counts as part of the font
            // face.
            words << arg;
        }
        if (!options.error.isEmpty())
            break;
    }
    // Checked after the loop, so the order of the two options makes no difference.
    if (options.demo && !options.cardImage.isEmpty())
        options.error = QStringLiteral("--demo and --card-image cannot be used together");
    // A face with blanks needs no quotes: the arguments Ms, Sans and Serif give "Ms Sans Serif".
    options.fontFace = words.join(QLatin1Char(' '));
    return options;
}

QString ChooseFontFace(const QString& commandLineText) {
    return commandLineText.isEmpty() ? QStringLiteral("Ms Shell Dlg") : commandLineText;
}

QString UsageText() {
    return QStringLiteral(
        "usage: torvelin [--data-dir DIR] [--card-image FILE | --demo] [--usb-id VID:PID] [FONTFACE]\n"
        "  --data-dir DIR     keep Saves and Temp in DIR (default: the per-user data folder)\n"
        "  --card-image FILE  a card image file stands in for the adapter\n"
        "  --demo             the demo card in the data folder stands in for the adapter\n"
        "  --usb-id VID:PID   also accept this adapter clone (hexadecimal ids)\n"
        "  FONTFACE           the face of the dialogs' font (default Ms Shell Dlg)\n");
}
