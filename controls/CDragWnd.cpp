// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CDragWnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QToolTip>

#include "controls/CSkinToolTip.h"

namespace {
// A tip shows this long after the pointer rests and stays up at most this long.
constexpr int kTipInitialMs = 400;
constexpr int kTipDisplayMs = 50000;

// The application's look, with our tip delay: Qt asks the widget's style for it.
class TipDelayStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return kTipInitialMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};
}  // namespace

// Translates Qt's button and key state into the MK_ flags the hooks take: the left button with
// Shift gives MK_LBUTTON | MK_SHIFT. Other buttons and keys, such as Alt, are dropped.
unsigned MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

// Like the three methods after it, this forwards to the matching hook of window; while window is
// null, drags and drops are refused.
Qt::DropAction CDragDropTarget::DragEnter(const QMimeData* data, unsigned keyState, QPoint point) {
    return window ? window->OnDragEnter(window, data, keyState, point) : Qt::IgnoreAction;
}

Qt::DropAction CDragDropTarget::DragOver(const QMimeData* data, unsigned keyState, QPoint point) {
    return window ? window->OnDragOver(window, data, keyState, point) : Qt::IgnoreAction;
}

void CDragDropTarget::DragLeave() {
    if (window)
        window->OnDragLeave(window);
}

bool CDragDropTarget::Drop(const QMimeData* data, Qt::DropAction effect, QPoint point) {
    return window && window->OnDrop(window, data, effect, point);
}

CDragWnd::CDragWnd(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_AlwaysShowToolTips);
    auto* style = new TipDelayStyle;
    // QWidget::setStyle does not take ownership, so the widget is made the parent and the style is
    // deleted with it.
    style->setParent(this);
    setStyle(style);
    // Our own threshold only; other programs keep theirs.
    QApplication::setStartDragDistance(kDragThreshold);
}

// A tip shown for this window goes with it.
CDragWnd::~CDragWnd() {
    if (const CSkinToolTip* tip = CSkinToolTip::Current(); tip && tip->Owner() == this)
        CSkinToolTip::HideTip();
}

void CDragWnd::SetTipTextColor(unsigned char r, unsigned char g, unsigned char b) {
    tipTextColor = QColor(r, g, b);
}

void CDragWnd::SetTipBkColor(unsigned char r, unsigned char g, unsigned char b) {
    tipBkColor = QColor(r, g, b);
}

// Tries to turn a press into a drag. When CanStartDrag refuses the point, the press is disarmed
// and later calls return false until OnLButtonDown arms it again. dragArmed is left set when
// StartDrag is called.
bool CDragWnd::TryBeginDrag(QPoint point) {
    if (!dragArmed)
        return false;
    if (CanStartDrag(point))
        return StartDrag();
    dragArmed = false;
    return false;
}

// By default no point starts a drag, so TryBeginDrag never gets to StartDrag.
bool CDragWnd::CanStartDrag(QPoint) {
    return false;
}

bool CDragWnd::StartDrag() {
    return false;
}

// Both steps are needed: the target is given this widget to forward to, and without setAcceptDrops
// Qt sends the widget no drag events at all.
void CDragWnd::RegisterDropTarget() {
    dropTarget.Register(this);
    setAcceptDrops(true);
}

bool CDragWnd::OnDrop(QWidget*, const QMimeData*, Qt::DropAction, QPoint) {
    return false;
}

void CDragWnd::OnDragLeave(QWidget*) {}

Qt::DropAction CDragWnd::OnDragOver(QWidget*, const QMimeData*, unsigned, QPoint) {
    return Qt::IgnoreAction;
}

// Refusing is the default. A window that takes drops must answer here as well as in OnDragOver, as
// Qt sends no moves after a refused enter.
Qt::DropAction CDragWnd::OnDragEnter(QWidget*, const QMimeData*, unsigned, QPoint) {
    return Qt::IgnoreAction;
}

void CDragWnd::OnLButtonDown(unsigned, QPoint point) {
    // Set before the redraw, which paints at once, so that the painting already sees the pressed
    // state.
    leftButtonDown = true;
    pressPoint = point;
    Redraw(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    dragArmed = true;
}

void CDragWnd::OnMouseMove(unsigned flags, QPoint) {
    Redraw(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // Taken from the flags of this move and not from the last press, so a release that never
    // arrived here is noticed on the next move.
    leftButtonDown = (flags & MK_LBUTTON) != 0;
}

void CDragWnd::OnLButtonUp(unsigned, QPoint) {
    Redraw(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    leftButtonDown = false;
    // Comes last, so a parent that looks at leftButtonDown while handling the event finds it
    // false.
    NotifyParentButtonUp();
}

// Does nothing without RDW_INVALIDATE. A region goes before a rect, and with both null the whole
// widget is redrawn. RDW_UPDATENOW paints before returning, while update() just queues a paint
// that Qt may merge with others. RDW_ERASE has no effect here.
void CDragWnd::Redraw(const QRect* rect, const QRegion* region, unsigned flags) {
    if (!(flags & RDW_INVALIDATE))
        return;
    const bool now = (flags & RDW_UPDATENOW) != 0;
    if (region) {
        now ? repaint(*region) : update(*region);
    } else if (rect) {
        now ? repaint(*rect) : update(*rect);
    } else {
        now ? repaint() : update();
    }
}

QString CDragWnd::GetToolTipText(int, int) {
    tipText.clear();
    return tipText;
}

void CDragWnd::NotifyParentButtonUp() {
    if (QWidget* parent = parentWidget()) {
        QEvent e(kParentButtonUpEvent);
        // sendEvent returns after the parent has handled the event, so it can live on the stack; a
        // posted one would have to be on the heap.
        QCoreApplication::sendEvent(parent, &e);
    }
}

// Shows the tip for p and tells whether there is one. Text with an image goes to CSkinToolTip,
// text alone to QToolTip. An empty text means no tip, and the image is then not asked for.
bool CDragWnd::ShowToolTipAt(QPoint p, QPoint globalPoint) {
    QString text = GetToolTipText(p.x(), p.y());
    if (text.isEmpty()) {
        // Either kind may be up from an earlier point, so both are hidden.
        QToolTip::hideText();
        CSkinToolTip::HideTip();
        return false;
    }
    const QImage image = GetToolTipImage(p.x(), p.y());
    // FollowToolTip measures from here how far the pointer has moved.
    lastTipPoint = p;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!image.isNull()) {
        CSkinToolTip::ShowTip(globalPoint, image, text, tipTextColor, tipBkColor, this, kTipDisplayMs);
        return true;
    }
    CSkinToolTip::HideTip();
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, tipBkColor);
    palette.setColor(QPalette::ToolTipText, tipTextColor);
    // This palette is shared by the whole application, so the window's colours are set again
    // before each text tip.
    QToolTip::setPalette(palette);
    QToolTip::showText(globalPoint, text, this, QRect(), kTipDisplayMs);
    return true;
}

bool CDragWnd::ShowToolTipFor(QHelpEvent* e) {
    // Ignored, the event goes on to the parent widget, which may have a tip of its own; the true
    // below just keeps QWidget::event from handling it too.
    if (!ShowToolTipAt(e->pos(), e->globalPos()))
        e->ignore();
    return true;
}

// Moves the tip along with the pointer, but just a CSkinToolTip that this window owns; plain text
// tips are left to QToolTip.
void CDragWnd::FollowToolTip(QPoint point, QPoint globalPoint) {
    const CSkinToolTip* tip = CSkinToolTip::Current();
    if (!tip || tip->Owner() != this)
        return;
    // Small moves keep the tip as it is: from (10,10) to (12,12) is 4 and changes nothing, to
    // (13,12) is 5 and asks for the text and image again.
    if ((point - lastTipPoint).manhattanLength() > 4)
        ShowToolTipAt(point, globalPoint);
}

QImage CDragWnd::GetToolTipImage(int, int) {
    return {};
}

bool CDragWnd::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        return ShowToolTipFor(static_cast<QHelpEvent*>(e));
    // Tips show also while our window is not the active one; Qt asks the top-level window.
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange)
        window()->setAttribute(Qt::WA_AlwaysShowToolTips);
    return QWidget::event(e);
}

void CDragWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        OnLButtonDown(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
        // The base class would ignore the press and let it go on to the parent; returning here
        // keeps it, and with it the moves and the release that follow.
        return;
    }
    QWidget::mousePressEvent(e);
}

void CDragWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // On a release buttons() no longer holds the button let go, so these flags lack
        // MK_LBUTTON.
        OnLButtonUp(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

// Unless mouse tracking is on, Qt sends moves just while a button is down, so a tip follows a
// hovering pointer only with tracking.
void CDragWnd::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
    FollowToolTip(e->position().toPoint(), e->globalPosition().toPoint());
}

namespace {
// A drag is taken with the hook's effect, or refused when the hook gives none.
void AnswerDrag(QDragMoveEvent* e, Qt::DropAction action) {
    if (action == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    // accept() keeps the action set here; acceptProposedAction() would put the proposed one back
    // in place of the hook's choice.
    e->setDropAction(action);
    e->accept();
}
}  // namespace

// A QDragEnterEvent is a QDragMoveEvent as well, so AnswerDrag serves both enter and move.
void CDragWnd::dragEnterEvent(QDragEnterEvent* e) {
    AnswerDrag(e, dropTarget.DragEnter(e->mimeData(), MouseKeyFlags(e->buttons(), e->modifiers()),
                                       e->position().toPoint()));
}

void CDragWnd::dragMoveEvent(QDragMoveEvent* e) {
    AnswerDrag(e, dropTarget.DragOver(e->mimeData(), MouseKeyFlags(e->buttons(), e->modifiers()),
                                      e->position().toPoint()));
}

void CDragWnd::dragLeaveEvent(QDragLeaveEvent*) {
    dropTarget.DragLeave();
}

void CDragWnd::dropEvent(QDropEvent* e) {
    // The hook is given the event's drop action, and its false leaves the drop ignored, so the
    // source learns that nothing was taken.
    if (dropTarget.Drop(e->mimeData(), e->dropAction(), e->position().toPoint())) {
        e->accept();
    } else {
        e->ignore();
    }
}
