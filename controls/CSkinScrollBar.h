// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A vertical scrollbar drawn from bitmaps, tied to one tree: it reports every user action to the
// tree, which reads the position back and sets range, page and position in SCROLLINFO form.
#include <QPixmap>
#include <QRect>
#include <QWidget>

class CSkinTreeCtrl;

// The skin bitmap ID (at 2x on a high-density screen); a plain piece of the given size when the
// bitmap is missing.
QPixmap LoadBitmapResource(int id, QSize placeholderSize);

enum : unsigned {
    SIF_RANGE = 0x0001,
    SIF_PAGE = 0x0002,
    SIF_POS = 0x0004,
    SIF_TRACKPOS = 0x0010,
    SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS
};

enum : unsigned {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5
};

struct SCROLLINFO {
    unsigned cbSize = sizeof(SCROLLINFO);
    unsigned fMask = 0;
    int nMin = 0;
    int nMax = 0;
    unsigned nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
static_assert(sizeof(SCROLLINFO) == 28);

class CSkinScrollBar : public QWidget {
    Q_OBJECT
public:
    enum class Hit { None, UpArrow, DownArrow, PageUp, Thumb, PageDown };

    // The timer that repeats a held arrow, and its tick.
    static constexpr int kRepeatTickMs = 50;

    CSkinScrollBar(int upArrow, int upArrowPressed, int downArrow, int downArrowPressed, int track,
                   int thumbTop, int thumbTopDragged, int thumbMiddle, int thumbMiddleDragged,
                   int thumbBottom, int thumbBottomDragged);

    bool Create(unsigned id, QWidget* parent, CSkinTreeCtrl* owner, int x, int y);

    int GetScrollPos() const { return position; }
    int SetScrollPos(int newPos, bool redraw);
    bool SetScrollInfo(const SCROLLINFO* info, bool redraw);
    bool GetScrollInfo(SCROLLINFO* info, unsigned mask) const;
    void EnableWindow(bool on) { setEnabled(on); }

    Hit HitTest(QPoint point) const;
    QRect ThumbRect() const { return thumbRect; }
    QRect TrackRect() const { return trackRect; }
    QRect UpRect() const { return upRect; }
    QRect DownRect() const { return downRect; }
    int TimerId() const { return timerId; }
    int MinThumb() const { return minThumb; }
    unsigned ControlId() const { return controlId; }

protected:
    void Recalc();
    void SendToOwner(unsigned code);
    void OnButtonPress(QPoint point, bool repaintNow);
    void OnThumbDrag(QPoint point);
    void OnButtonRelease();
    void OnCaptureChanged();
    void OnTimer();
    void StopHeld();
    int ThumbHeight() const;
    void PaintTo(QPainter& p);

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

    QPixmap upArrow, upArrowPressed, downArrow, downArrowPressed, track;
    QPixmap thumbTop, thumbMiddle, thumbBottom;
    QPixmap thumbTopDragged, thumbMiddleDragged, thumbBottomDragged;
    bool hasArrows = false;
    QRect upRect, trackRect, downRect, thumbRect;
    // Named apart from QWidget's width(), height() and pos().
    int barWidth = 0;
    int barHeight = 0;
    int minThumb = 0;
    int min = 0;
    int max = 0;
    int page = 0;
    int position = 0;
    CSkinTreeCtrl* owner = nullptr;
    unsigned controlId = 0;
    bool upHeld = false;
    bool downHeld = false;
    bool thumbDragging = false;
    int grabOffset = 0;
    int repeatCount = 0;
    int timerId = 0;
    QPixmap backBuffer;
};
