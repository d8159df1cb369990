// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin recipe shared by every top-level window: a captionless window painted from one bitmap,
// cut to the bitmap's size with 8 x 8 rounded corners, moved by dragging its background.
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>

// A skin bitmap by resource name ("EXITU") or id ("148"); on a high-density screen the @2x art,
// with its device pixel ratio set so that it keeps the logical size. A null pixmap when missing.
QPixmap LoadSkinBitmap(const QString& name);
QPixmap LoadSkinBitmap(unsigned id);
// The same for a given device pixel ratio: the 2x art above 1.25.
QPixmap LoadSkinBitmap(const QString& name, qreal devicePixelRatio);

// The window region of a skinned window of this size: a rounded rectangle over (0,0)-(w,h)
// whose corners are ellipses 8 pixels wide and 8 high. Relative to the window, so it needs no
// update when the window moves.
QRegion RoundedWindowRegion(const QSize& size);

// Labels that sit straight on the background: no fill of their own, the given text colour, and
// mouse presses pass through to the window so that it can be dragged by them.
class QLabel;
void MakeBackgroundLabel(QLabel* label, const QColor& textColor);

class CSkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSkinDialog(unsigned backgroundId, QWidget* parent = nullptr);

    // Loads the background, resizes the window to it and rounds its corners.
    void ApplySkin();
    // Makes the window extra pixels taller: the background's rows from row down move down by
    // extra and the row itself fills the gap. For boxes whose text needs more room.
    void StretchBackground(int row, int extra);
    const QPixmap& Background() const { return background; }
    QSize BackgroundSize() const { return backgroundSize; }
    bool IsDragging() const { return dragging; }
    // Centres a window not placed yet on its screen, at a position of our own asking: a window
    // manager that reparents a frameless window without saying where it put it leaves Qt
    // believing it sits at 0,0, and every dialog centred on it would open in the screen's corner.
    void PlaceOnScreen();
    // Centres the window over owner, kept on owner's screen: a box without a parent would open
    // in the middle of the screen, wherever the user moved the program's window.
    void PlaceOver(const QWidget& owner);

protected:
    // Whether a press at this client point starts a move; by default anywhere on the background.
    virtual bool CanStartMove(const QPoint& clientPoint) const;
    virtual void OnLButtonDown(const QPoint& clientPoint, const QPoint& globalPoint);
    virtual void OnMouseMove(const QPoint& globalPoint);
    virtual void OnLButtonUp();

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    unsigned backgroundId;
    QPixmap background;
    QSize backgroundSize;
    bool dragging = false;
    // Pointer minus the window's top-left corner, in screen coordinates, when the move began.
    QPoint dragOffset;

private:
    // The window system moves the window itself once asked; we move it by hand where it cannot.
    bool systemMoveTried = false;
};
