// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CSkinScrollBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <utility>

#include "controls/CSkinTreeCtrl.h"
#include "controls/SkinWindow.h"

// Draws a vertical scrollbar from bitmap pieces and turns mouse input into positions for the tree
// that owns it. The constructor derives the geometry from the sizes of the pieces, and Create
// places the bar in its window. Handlers that move the position let Recalc clamp it and place the
// thumb before SendToOwner reports it. SetScrollPos and SetScrollInfo also go through Recalc but
// report nothing, so the tree can set the bar from its own scroll handler without a loop.
QPixmap LoadBitmapResource(int id, QSize placeholderSize) {
    QPixmap pixmap = LoadSkinBitmap(static_cast<unsigned>(id));
    if (!pixmap.isNull())
        return pixmap;
    // A missing bitmap must not change the layout: a plain piece of the size the art has.
    pixmap = QPixmap(placeholderSize);
    pixmap.fill(QColor(96, 104, 128));
    return pixmap;
}

namespace {
// Sizes of the shipped scrollbar pieces, for placeholders while the art is missing.
QSize PieceSize(int id) {
    switch (id) {
        case 129:
        case 140:
            return {23, 24};
        case 138:
        case 139:
            return {23, 27};
        case 130:
            return {20, 226};
        default:
            return {24, 10};
    }
}

QPixmap LoadPiece(int id) {
    return LoadBitmapResource(id, PieceSize(id));
}

// Layout works in device-independent pixels: a 46 by 48 bitmap with a ratio of 2 counts as 23 by
// 24.
QSize LogicalSize(const QPixmap& p) {
    return p.deviceIndependentSize().toSize();
}
}  // namespace

// Stacks up arrow, track and down arrow by the heights of their bitmaps. With arrows 24 high and a
// track 226 high, the track starts at 24, the down arrow at 250, and the bar is 274 high.
CSkinScrollBar::CSkinScrollBar(int upArrowId, int upArrowPressedId, int downArrowId, int downArrowPressedId,
                               int trackId, int thumbTopId, int thumbTopDraggedId, int thumbMiddleId,
                               int thumbMiddleDraggedId, int thumbBottomId, int thumbBottomDraggedId) {
    track = LoadPiece(trackId);
    thumbTop = LoadPiece(thumbTopId);
    thumbTopDragged = LoadPiece(thumbTopDraggedId);
    thumbMiddle = LoadPiece(thumbMiddleId);
    thumbMiddleDragged = LoadPiece(thumbMiddleDraggedId);
    thumbBottom = LoadPiece(thumbBottomId);
    thumbBottomDragged = LoadPiece(thumbBottomDraggedId);
    // A single -1 among the four leaves out both arrows; upRect and downRect then stay empty, add
    // no height and contain no point.
    hasArrows = upArrowId != -1 && upArrowPressedId != -1 && downArrowId != -1 && downArrowPressedId != -1;
    if (hasArrows) {
        upArrow = LoadPiece(upArrowId);
        upArrowPressed = LoadPiece(upArrowPressedId);
        downArrow = LoadPiece(downArrowId);
        downArrowPressed = LoadPiece(downArrowPressedId);
        upRect = QRect(QPoint(0, 0), LogicalSize(upArrow));
    }
    const QSize trackSize = LogicalSize(track);
    trackRect = QRect(0, upRect.height(), trackSize.width(), trackSize.height());
    if (hasArrows)
        downRect = QRect(QPoint(0, trackRect.bottom() + 1), LogicalSize(downArrow));
    barWidth = trackSize.width();
    barHeight = upRect.height() + trackRect.height() + downRect.height();
    thumbRect = trackRect;
    minThumb = LogicalSize(thumbTop).height() + LogicalSize(thumbBottom).height();
    resize(barWidth, barHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Unless a range was set before, Recalc hides the bar again right after show; it appears once
// there is more than a page to scroll.
bool CSkinScrollBar::Create(unsigned id, QWidget* parent, CSkinTreeCtrl* ownerTree, int x, int y) {
    controlId = id;
    owner = ownerTree;
    setObjectName(QStringLiteral("Scrollbar"));
    setParent(parent);
    setGeometry(x, y, barWidth, barHeight);
    show();
    Recalc();
    return true;
}

int CSkinScrollBar::SetScrollPos(int newPos, bool redraw) {
    const int previous = position;
    const QRect thumbBefore = thumbRect;
    position = newPos;
    Recalc();
    if (redraw && thumbRect != thumbBefore)
        update();
    return previous;
}

bool CSkinScrollBar::SetScrollInfo(const SCROLLINFO* info, bool redraw) {
    if (!info || info->cbSize < sizeof(SCROLLINFO))
        return false;
    const QRect thumbBefore = thumbRect;
    // Capped because a larger unsigned value would turn negative in the cast.
    if (info->fMask & SIF_PAGE)
        page = static_cast<int>(std::min<unsigned>(info->nPage, 0x7fffffff));
    if (info->fMask & SIF_POS)
        position = info->nPos;
    if (info->fMask & SIF_TRACKPOS)
        position = info->nTrackPos;
    if (info->fMask & SIF_RANGE) {
        // nMax is the last value of the range, while max is one past it, so that max - min is the
        // length: 0 to 28 is kept as 0 and 29.
        min = info->nMin;
        max = info->nMax + 1;
    }
    Recalc();
    // The picture only changes with the thumb; showing and hiding repaint by themselves.
    if (redraw && thumbRect != thumbBefore)
        update();
    return true;
}

bool CSkinScrollBar::GetScrollInfo(SCROLLINFO* info, unsigned mask) const {
    if (!info || info->cbSize < sizeof(SCROLLINFO))
        return false;
    if (mask & SIF_PAGE)
        info->nPage = static_cast<unsigned>(page);
    if (mask & SIF_POS)
        info->nPos = position;
    if (mask & SIF_TRACKPOS)
        info->nTrackPos = position;
    if (mask & SIF_RANGE) {
        info->nMin = min;
        info->nMax = max;
    }
    return true;
}

// The thumb takes page / range of the track: 226 * 10 / 29 = 77 for a track of 226, page 10 and
// range 29. It is at least as high as its two end pieces, which would overlap otherwise.
int CSkinScrollBar::ThumbHeight() const {
    const long long span = static_cast<long long>(max) - min;
    const long long h =
        span > 0 ? static_cast<long long>(trackRect.height()) * page / span : trackRect.height();
    return static_cast<int>(std::max<long long>(h, minThumb));
}

// Restores the rules after a change: min not above max, position within the range and not
// negative, thumb and visibility to match. Callers may step position past an end as long as they
// call this next.
void CSkinScrollBar::Recalc() {
    if (max < min)
        std::swap(min, max);
    position = std::max(position, min);
    position = std::min(position, max - page);
    position = std::max(position, 0);
    page = std::max(page, 0);
    const bool scrollable = page < max - min;
    if (scrollable) {
        const int thumbHeight = ThumbHeight();
        const long long travel = static_cast<long long>(trackRect.height()) - thumbHeight;
        // The divisor is at least 1 because scrollable holds. With a track of 226 and a thumb of
        // 77, travel is 149; at the last position the thumb starts 149 down and ends flush with
        // the track.
        const int top = trackRect.top() + static_cast<int>(travel * (position - min) / (max - min - page));
        thumbRect = QRect(0, top, trackRect.width(), thumbHeight);
    } else {
        thumbRect = trackRect;
        position = 0;
    }
    // Only a bar placed in its window shows and hides itself; a parentless one would become a window.
    if (parentWidget() && isVisibleTo(parentWidget()) != scrollable)
        setVisible(scrollable);
}

// The thumb splits the track into the two page areas. When nothing can scroll it fills the track,
// and no page area is left.
CSkinScrollBar::Hit CSkinScrollBar::HitTest(QPoint p) const {
    if (upRect.contains(p))
        return Hit::UpArrow;
    if (downRect.contains(p))
        return Hit::DownArrow;
    if (!trackRect.contains(p))
        return Hit::None;
    if (p.y() < thumbRect.top())
        return Hit::PageUp;
    if (p.y() < thumbRect.top() + thumbRect.height())
        return Hit::Thumb;
    return Hit::PageDown;
}

void CSkinScrollBar::SendToOwner(unsigned code) {
    if (owner)
        owner->OnVScroll(code, position, this);
}

// Where the position moves, Recalc comes before SendToOwner, so the owner gets a clamped value. A
// press at the end of the range is still reported, although the position stays.
void CSkinScrollBar::OnButtonPress(QPoint p, bool repaintNow) {
    switch (HitTest(p)) {
        case Hit::UpArrow:
        case Hit::DownArrow: {
            const bool up = HitTest(p) == Hit::UpArrow;
            position += up ? -1 : 1;
            (up ? upHeld : downHeld) = true;
            repeatCount = 0;
            // A timer still running must end before its number is overwritten, or nothing could
            // stop it later.
            if (timerId)
                killTimer(timerId);
            timerId = startTimer(kRepeatTickMs, Qt::PreciseTimer);
            Recalc();
            SendToOwner(up ? SB_LINEUP : SB_LINEDOWN);
            break;
        }
        case Hit::PageUp:
            position -= page;
            Recalc();
            SendToOwner(SB_PAGEUP);
            break;
        case Hit::Thumb:
            // Where on the thumb the pointer took hold; OnThumbDrag subtracts it so that the thumb
            // does not jump.
            grabOffset = p.y() - thumbRect.top();
            thumbDragging = true;
            SendToOwner(SB_THUMBTRACK);
            break;
        case Hit::PageDown:
            position += page;
            Recalc();
            SendToOwner(SB_PAGEDOWN);
            break;
        case Hit::None:
            return;
    }
    repaintNow ? repaint() : update();
}

// Reverses the thumb placement of Recalc: with a travel of 149 and 19 steps, a thumb top 80 down
// gives 80 * 19 / 149 = 10. Recalc then snaps the thumb to that position.
void CSkinScrollBar::OnThumbDrag(QPoint p) {
    if (!thumbDragging)
        return;
    const int previous = position;
    const int thumbHeight = ThumbHeight();
    const long long travel = static_cast<long long>(trackRect.height()) - thumbHeight;
    if (page < max - min && travel > 0) {
        position = static_cast<int>((p.y() - trackRect.top() - grabOffset) *
                                    (static_cast<long long>(max) - page - min) / travel);
    } else {
        position = 0;
    }
    Recalc();
    repaint();
    if (position != previous)
        SendToOwner(SB_THUMBTRACK);
}

void CSkinScrollBar::StopHeld() {
    if (timerId)
        killTimer(timerId);
    timerId = 0;
    upHeld = downHeld = false;
}

void CSkinScrollBar::OnButtonRelease() {
    if (thumbDragging) {
        thumbDragging = false;
        SendToOwner(SB_THUMBPOSITION);
    } else if (upHeld || downHeld) {
        StopHeld();
    } else {
        return;
    }
    repaint();
}

// Ends a drag or a held arrow without a report to the owner. Hiding and disabling the bar lead
// here, because a timer left running would go on scrolling.
void CSkinScrollBar::OnCaptureChanged() {
    if (!thumbDragging && !upHeld && !downHeld)
        return;
    thumbDragging = false;
    StopHeld();
    update();
}

// Waits, then repeats: at 50 ms a tick the fifth tick steps first, after 250 ms, then ticks 7, 9
// and so on, one step per 100 ms. At the end of the range the position stays and nothing is sent.
void CSkinScrollBar::OnTimer() {
    ++repeatCount;
    if (repeatCount >= 5 && (repeatCount - 5) % 2 == 0) {
        const int previous = position;
        if (downHeld) {
            position += 1;
            Recalc();
            if (position != previous)
                SendToOwner(SB_LINEDOWN);
        } else if (upHeld) {
            position -= 1;
            Recalc();
            if (position != previous)
                SendToOwner(SB_LINEUP);
        }
    }
    repaint();
}

void CSkinScrollBar::PaintTo(QPainter& p) {
    // Each piece is copied from its top-left corner and cut to its rectangle.
    auto blitInto = [&p](const QRect& target, const QPixmap& piece) {
        p.save();
        p.setClipRect(target);
        p.drawPixmap(target.topLeft(), piece);
        p.restore();
    };
    if (hasArrows)
        blitInto(upRect, upHeld ? upArrowPressed : upArrow);
    blitInto(trackRect, track);
    if (hasArrows)
        blitInto(downRect, downHeld ? downArrowPressed : downArrow);

    const QPixmap& top = thumbDragging ? thumbTopDragged : thumbTop;
    const QPixmap& middle = thumbDragging ? thumbMiddleDragged : thumbMiddle;
    const QPixmap& bottom = thumbDragging ? thumbBottomDragged : thumbBottom;
    const int w = thumbRect.width();
    const int bottomEdge = thumbRect.top() + thumbRect.height();
    // At least 1, or a middle piece without height would make the loop endless.
    const int tile = std::max(1, LogicalSize(middle).height());
    // The middle fills the thumb first and the end pieces are drawn over it. A thumb of 77 with
    // tiles of 10 takes seven whole tiles and one cut to 7.
    for (int y = thumbRect.top(); y < bottomEdge; y += tile)
        blitInto(QRect(0, y, w, std::min(tile, bottomEdge - y)), middle);
    blitInto(QRect(0, thumbRect.top(), w, LogicalSize(top).height()), top);
    const int bottomHeight = LogicalSize(bottom).height();
    blitInto(QRect(0, bottomEdge - bottomHeight, w, bottomHeight), bottom);
}

void CSkinScrollBar::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // The buffer holds physical pixels, so a screen with another ratio needs a new one.
    if (backBuffer.isNull() || backBuffer.devicePixelRatio() != dpr) {
        backBuffer = QPixmap(QSize(barWidth, barHeight) * dpr);
        backBuffer.setDevicePixelRatio(dpr);
    }
    {
        QPainter p(&backBuffer);
        PaintTo(p);
    }
    QPainter target(this);
    target.drawPixmap(0, 0, backBuffer);
}

void CSkinScrollBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnButtonPress(e->position().toPoint(), true);
}

// Qt delivers the second of two quick presses as a double click; it must count as a press, or fast
// clicking would lose steps.
void CSkinScrollBar::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnButtonPress(e->position().toPoint(), false);
}

void CSkinScrollBar::mouseMoveEvent(QMouseEvent* e) {
    OnThumbDrag(e->position().toPoint());
}

void CSkinScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnButtonRelease();
}

void CSkinScrollBar::timerEvent(QTimerEvent* e) {
    if (e->timerId() == timerId) {
        OnTimer();
        return;
    }
    QWidget::timerEvent(e);
}

void CSkinScrollBar::hideEvent(QHideEvent* e) {
    OnCaptureChanged();
    QWidget::hideEvent(e);
}

void CSkinScrollBar::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        OnCaptureChanged();
    QWidget::changeEvent(e);
}
