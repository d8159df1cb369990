// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the skin into res/: every bitmap at 1x and 2x, and the icons.
//   QT_QPA_PLATFORM=offscreen torvelin-skin RES_DIR
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "tools/skin/SkinArt.h"

namespace {
// Image strips are drawn on transparency; whatever stays mostly transparent becomes the key
// colour, the rest is laid on the white of the tree so that no edge pixel is a near-red.
QImage KeyOnRed(const QImage& drawn, bool greyed) {
    QImage out(drawn.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb px = drawn.pixel(x, y);
            const int a = qAlpha(px);
            if (a < 100) {
                out.setPixel(x, y, qRgb(255, 0, 0));
                continue;
            }
            auto over = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
            int r = over(qRed(px)), g = over(qGreen(px)), b = over(qBlue(px));
            if (greyed) {
                const int grey = (r * 30 + g * 59 + b * 11) / 100;
                r = g = b = (grey * 45 + 236 * 55) / 100;
            }
            out.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return out;
}

QImage Render(const SkinBitmap& bitmap, int scale) {
    QImage image(bitmap.size * scale, QImage::Format_ARGB32);
    image.fill(bitmap.redKeyed ? Qt::transparent : Qt::white);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        bitmap.draw(p);
    }
    if (bitmap.redKeyed)
        return KeyOnRed(image, bitmap.greyed);
    // The bitmaps are 24-bit: no alpha channel.
    return image.convertToFormat(QImage::Format_RGB32);
}

template <typename Draw>
QImage RenderIcon(int size, Draw draw) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    draw(p, size);
    return image;
}

bool Save(const QImage& image, const QString& path) {
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString resDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("res");
    QDir dir(resDir);
    if (!dir.mkpath("bitmaps") || !dir.mkpath("icons")) {
        std::fprintf(stderr, "cannot create folders in %s\n", qPrintable(resDir));
        return 1;
    }
    bool ok = true;
    for (const SkinBitmap& bitmap : AllSkinBitmaps()) {
        ok &= Save(Render(bitmap, 1), dir.filePath("bitmaps/" + bitmap.name + ".png"));
        ok &= Save(Render(bitmap, 2), dir.filePath("bitmaps/" + bitmap.name + "@2x.png"));
    }
    // Window icon 195 and tray icon 159: one file per size, the plain name at the largest.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        ok &= Save(RenderIcon(size, DrawAppIcon), dir.filePath(QStringLiteral("icons/195-%1.png").arg(size)));
    }
    ok &= Save(RenderIcon(256, DrawAppIcon), dir.filePath("icons/195.png"));
    for (int size : {16, 22, 24, 32, 48}) {
        ok &=
            Save(RenderIcon(size, DrawTrayIcon), dir.filePath(QStringLiteral("icons/159-%1.png").arg(size)));
    }
    ok &= Save(RenderIcon(64, DrawTrayIcon), dir.filePath("icons/159.png"));
    // The desktop's icon theme sizes, for installing.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString sub = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        ok &= dir.mkpath(sub);
        ok &= Save(RenderIcon(size, DrawAppIcon), dir.filePath(sub + "/torvelin.png"));
    }
    return ok ? 0 : 1;
}
