// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child window that asks for its tooltip text when the tip is about to show, turns the four
// drop events into virtual hooks, and keeps the bookkeeping of a left-button press from which a
// derived window starts a drag once the pointer has moved far enough.
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

class QMimeData;
class QHelpEvent;

// Mouse key flags handed to the hooks, as mouse messages carry them.
enum : unsigned {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010
};

// Redraw flags of Redraw().
enum : unsigned { RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_UPDATENOW = 0x0100 };

// Sent to the parent when the left button is released (NotifyParentButtonUp).
inline constexpr QEvent::Type kParentButtonUpEvent = QEvent::Type(0x8000 + 1003);

// The drag threshold the drag gesture uses, in pixels each way.
inline constexpr int kDragThreshold = 8;

unsigned MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

class CDragWnd;

// Forwards the drop events of its window to the window's hooks once it has been registered.
class CDragDropTarget {
public:
    void Register(CDragWnd* window) { this->window = window; }
    CDragWnd* Window() const { return window; }

    Qt::DropAction DragEnter(const QMimeData* data, unsigned keyState, QPoint point);
    Qt::DropAction DragOver(const QMimeData* data, unsigned keyState, QPoint point);
    void DragLeave();
    bool Drop(const QMimeData* data, Qt::DropAction effect, QPoint point);

private:
    CDragWnd* window = nullptr;
};

class CDragWnd : public QWidget {
    Q_OBJECT
public:
    explicit CDragWnd(QWidget* parent = nullptr);
    ~CDragWnd() override;

    void SetTipTextColor(unsigned char r, unsigned char g, unsigned char b);
    void SetTipBkColor(unsigned char r, unsigned char g, unsigned char b);

    virtual bool TryBeginDrag(QPoint point);
    virtual bool CanStartDrag(QPoint point);
    virtual bool StartDrag();
    virtual void RegisterDropTarget();
    virtual bool OnDrop(QWidget* wnd, const QMimeData* data, Qt::DropAction effect, QPoint point);
    virtual void OnDragLeave(QWidget* wnd);
    virtual Qt::DropAction OnDragOver(QWidget* wnd, const QMimeData* data, unsigned keyState, QPoint point);
    virtual Qt::DropAction OnDragEnter(QWidget* wnd, const QMimeData* data, unsigned keyState, QPoint point);
    virtual void OnLButtonDown(unsigned flags, QPoint point);
    virtual void OnLButtonUp(unsigned flags, QPoint point);
    virtual void OnMouseMove(unsigned flags, QPoint point);
    virtual void Redraw(const QRect* rect, const QRegion* region, unsigned flags);
    virtual QString GetToolTipText(int x, int y);
    // A picture shown above the tip's text (a banner of 96 x 32, for example), asked for right
    // after the text when the tip is about to show; null (the default) for a text-only tip.
    virtual QImage GetToolTipImage(int x, int y);
    virtual void NotifyParentButtonUp();

    QColor TipTextColor() const { return tipTextColor; }
    QColor TipBkColor() const { return tipBkColor; }

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    // Answers a tooltip request: the text is asked for now, an empty text shows no tip.
    bool ShowToolTipFor(QHelpEvent* e);
    // Shows the tip for a client point now; false when there is none to show.
    bool ShowToolTipAt(QPoint point, QPoint globalPoint);
    // While a picture tip of ours is up, a move of more than 4 pixels asks again.
    void FollowToolTip(QPoint point, QPoint globalPoint);

    CDragDropTarget dropTarget;
    QString tipText;
    bool leftButtonDown = false;
    QPoint pressPoint;
    bool dragArmed = false;
    QPoint lastTipPoint{10000, 10000};
    QColor tipTextColor{153, 182, 235};
    QColor tipBkColor{1, 23, 64};
};
