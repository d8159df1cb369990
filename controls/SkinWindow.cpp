// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/SkinWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "res/Resources.h"

// Loads skin bitmaps through the shared pixmap cache and builds frameless dialogs whose size,
// rounded outline and picture all come from one background bitmap. ApplySkin sets the three
// together at construction, and StretchBackground replaces them together when a dialog has to
// grow. Placement centres a dialog on the screen or over another window, and mouse events drag it
// by its background, through the window system where that works and by moving the widget
// otherwise.
QPixmap LoadSkinBitmap(const QString& name, qreal devicePixelRatio) {
    const bool dense = devicePixelRatio > 1.25;
    const QString key = QStringLiteral("skin:") + name + (dense ? QStringLiteral("@2x") : QString());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // A failed dense load falls through to the plain bitmap, which keeps ratio 1 but is cached
    // under the dense key. At ratio 2, a picture 600 pixels wide measures 300 in logical units.
    if (dense && pixmap.load(BitmapResourcePath(name, true))) {
        pixmap.setDevicePixelRatio(2.0);
    } else if (!pixmap.load(BitmapResourcePath(name, false))) {
        // Failures are not cached, so the next call tries the load again.
        return {};
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap LoadSkinBitmap(const QString& name) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return LoadSkinBitmap(name, screen ? screen->devicePixelRatio() : 1.0);
}

QPixmap LoadSkinBitmap(unsigned id) {
    return LoadSkinBitmap(QString::number(id));
}

QRegion RoundedWindowRegion(const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    // Corner ellipses 8 x 8: a quarter circle of radius 4 cut row by row at pixel centres.
    constexpr double r = 4.0;
    QRegion region;
    // Half the height at most, so that the top and bottom rows don't cross in a very low window: a
    // height of 5 gives 2 corner rows and 1 middle row.
    const int cornerRows = std::min(4, h / 2);
    for (int row = 0; row < cornerRows; ++row) {
        const double dy = r - row - 0.5;
        // Row 0 has dy 3.5, and 4 - sqrt(16 - 12.25) = 2.06 gives an inset of 2; rows 1 to 3 give
        // 1, 0 and 0.
        const int inset = static_cast<int>(std::lround(r - std::sqrt(r * r - dy * dy)));
        region += QRect(inset, row, w - 2 * inset, 1);
        region += QRect(inset, h - 1 - row, w - 2 * inset, 1);
    }
    region += QRect(0, cornerRows, w, h - 2 * cornerRows);
    return region;
}

// Mouse events pass through the label to the widget beneath, so a press on the text can still
// start a drag of the dialog.
void MakeBackgroundLabel(QLabel* label, const QColor& textColor) {
    label->setAutoFillBackground(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColor);
    label->setPalette(palette);
}

CSkinDialog::CSkinDialog(unsigned backgroundId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), backgroundId(backgroundId) {
    // Qt skips erasing before a paint; paintEvent has to cover the area with the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tips of the buttons and trees show also while another program is active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    ApplySkin();
}

// Qt sets WA_Moved on an explicit move(), so a position chosen earlier is kept.
void CSkinDialog::PlaceOnScreen() {
    if (testAttribute(Qt::WA_Moved))
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void CSkinDialog::PlaceOver(const QWidget& owner) {
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(owner.frameGeometry().center());
    if (const QScreen* screen = owner.screen()) {
        const QRect area = screen->availableGeometry();
        // QRect's right() is the last pixel inside, hence the + 1: in an area from 0 to 1919 a
        // dialog 300 wide gets a left of at most 1620. The inner max keeps the bounds in order, as
        // std::clamp requires, and aligns a dialog wider than the area to its left edge.
        placed.moveLeft(
            std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
        placed.moveTop(
            std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
    }
    move(placed.topLeft());
}

void CSkinDialog::showEvent(QShowEvent* event) {
    // Qt centres a dialog on its window less a frame it guesses (10 by 40 pixels) when the
    // windows have none, as ours have not: it is placed over its window here instead.
    if (!event->spontaneous() && !testAttribute(Qt::WA_Moved) && parentWidget())
        PlaceOver(*parentWidget()->window());
    QDialog::showEvent(event);
}

void CSkinDialog::ApplySkin() {
    background = LoadSkinBitmap(backgroundId);
    backgroundSize = background.deviceIndependentSize().toSize();
    // Without a bitmap the current size and mask stay.
    if (backgroundSize.isEmpty())
        return;
    setFixedSize(backgroundSize);
    setMask(RoundedWindowRegion(backgroundSize));
}

// Grows the dialog by repeating one pixel row of the background. With height 100, row 40 and extra
// 20, rows 0 to 39 stay, row 40 fills 40 to 59, and the old rows 40 to 99 move to 60 to 119.
// Source rectangles are in the bitmap's device pixels, hence the dpr factors; targets are in
// logical units. A second call works on the already grown picture.
void CSkinDialog::StretchBackground(int row, int extra) {
    const int w = backgroundSize.width();
    const int h = backgroundSize.height();
    if (extra <= 0 || background.isNull() || row <= 0 || row >= h)
        return;
    const qreal dpr = background.devicePixelRatio();
    const QSize grownSize(w, h + extra);
    QPixmap grown(grownSize * dpr);
    grown.setDevicePixelRatio(dpr);
    {
        QPainter p(&grown);
        p.drawPixmap(QRectF(0, 0, w, row), background, QRectF(0, 0, w * dpr, row * dpr));
        p.drawPixmap(QRectF(0, row, w, extra), background, QRectF(0, row * dpr, w * dpr, dpr));
        p.drawPixmap(QRectF(0, row + extra, w, h - row), background,
                     QRectF(0, row * dpr, w * dpr, (h - row) * dpr));
    }
    background = grown;
    backgroundSize = grownSize;
    setFixedSize(grownSize);
    setMask(RoundedWindowRegion(grownSize));
}

bool CSkinDialog::CanStartMove(const QPoint&) const {
    return true;
}

void CSkinDialog::OnLButtonDown(const QPoint& clientPoint, const QPoint& globalPoint) {
    if (!CanStartMove(clientPoint))
        return;
    // The grabbed point relative to the dialog's corner: a press at (530, 410) on a dialog at
    // (500, 400) gives (30, 10), which OnMouseMove subtracts again.
    dragOffset = globalPoint - mapToGlobal(QPoint(0, 0));
    dragging = true;
    systemMoveTried = false;
}

void CSkinDialog::OnMouseMove(const QPoint& globalPoint) {
    if (!dragging)
        return;
    // Asked on the first move rather than at the press, so that clicks and double-clicks on the
    // background still arrive.
    if (!systemMoveTried) {
        // Set before the attempt, so that a refused system move is not asked for again on each
        // move of this drag.
        systemMoveTried = true;
        QWindow* window = windowHandle();
        if (isWindow() && window && window->startSystemMove()) {
            // From here the window system moves the window, so our own dragging has to stop.
            dragging = false;
            return;
        }
    }
    const QPoint topLeft = globalPoint - dragOffset;
    // move() expects screen coordinates for a window but parent coordinates for a child widget.
    move(isWindow() || !parentWidget() ? topLeft : parentWidget()->mapFromGlobal(topLeft));
}

void CSkinDialog::OnLButtonUp() {
    dragging = false;
}

void CSkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background);
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown(event->position().toPoint(), event->globalPosition().toPoint());
    }
    QDialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragging) {
        OnMouseMove(event->globalPosition().toPoint());
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging)
        OnLButtonUp();
    QDialog::mouseReleaseEvent(event);
}
