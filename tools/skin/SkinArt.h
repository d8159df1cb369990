// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin's art, drawn in code so that it can be changed and rendered at any scale. Every
// bitmap is drawn in its logical pixel size; the renderer scales the painter for 2x.
#include <QColor>
#include <QPainter>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

struct SkinBitmap {
    QString name;  // resource id or name: "148", "EXITU"
    QSize size;    // logical size in pixels
    std::function<void(QPainter&)> draw;
    // Image strips: drawn on transparency, then keyed onto pure red.
    bool redKeyed = false;
    // The disabled look: the same images, faded to grey.
    bool greyed = false;
};

std::vector<SkinBitmap> AllSkinBitmaps();

// The program's icon (window 195, tray 159), drawn into a square of side size.
void DrawAppIcon(QPainter& p, int size);
void DrawTrayIcon(QPainter& p, int size);
