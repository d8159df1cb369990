// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/Resources.h"

#include <QFile>
#include <QIcon>

// Builds resource paths for bitmaps and icons, the numeric overload going through the named one,
// and assembles an application icon from its sized files.
QString BitmapResourcePath(const QString& name, bool highDensity) {
    return QStringLiteral(":/bitmaps/") + name +
           (highDensity ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
}

QString BitmapResourcePath(unsigned id, bool highDensity) {
    return BitmapResourcePath(QString::number(id), highDensity);
}

QString IconResourcePath(unsigned id) {
    return QStringLiteral(":/icons/%1.png").arg(id);
}

QIcon LoadAppIcon(unsigned id) {
    QIcon icon(IconResourcePath(id));
    // Sizes without a file are skipped; for id 195 and size 16 the file is ":/icons/195-16.png".
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        const QString sized = QStringLiteral(":/icons/%1-%2.png").arg(id).arg(size);
        if (QFile::exists(sized))
            icon.addFile(sized, QSize(size, size));
    }
    return icon;
}
