#include "res/Resources.h"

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
