// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CSkinTreeCtrl.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>

#include "controls/CSkinScrollBar.h"
#include "controls/CTreeAccessible.h"
#include "controls/CTreeIconAnimator.h"

// Runs a tree view as the hub between its parts: store holds items and rows, selection the chosen
// and focused items, input the default mouse and key handling, painter the drawing and icons the
// items' own icons. A change goes through RecalcLayout, which also sets the scrollbar, and then
// Refresh, which places the rows for scrollPos and asks for a paint. Inside a DeferScope both just
// leave a pending flag, and the end of the outermost scope does the work once, layout before
// refresh. Virtual hooks can change the tree while it deletes, so items are checked with IsOwnItem
// again after such calls.
CSkinTreeCtrl::DeferScope::~DeferScope() {
    if (--tree.deferDepth > 0)
        return;
    if (tree.layoutPending) {
        tree.layoutPending = false;
        tree.RecalcLayout();
        tree.ClampScrollPosition();
    }
    if (tree.refreshPending) {
        tree.refreshPending = false;
        tree.Refresh();
    }
}

CSkinTreeCtrl::CSkinTreeCtrl(CSkinScrollBar* bar, unsigned backgroundBitmapId, const ImageStrip* normal,
                             const ImageStrip* disabled)
    : painter(*this, backgroundBitmapId), icons(std::make_unique<CTreeIconAnimator>(*this)), scrollBar(bar) {
    // The background bitmap sets the size of the tree; Create takes just the top left corner from
    // its rectangle.
    clientRect = QRect(QPoint(0, 0), painter.BackgroundSize());
    resize(clientRect.size());
    SetImageLists(normal, disabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Tab goes from tree to tree, so that the window works without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
    CTreeAccessible::InstallFactory();
}

// Accessibility objects must let go of the items while the store still holds them.
CSkinTreeCtrl::~CSkinTreeCtrl() {
    ForgetAccessibleItems();
}

void CSkinTreeCtrl::ForgetAccessibleItems() {
    for (CTreeItem* item : store.All())
        if (item)
            CTreeAccessible::ItemGone(item);
}

bool CSkinTreeCtrl::Create(const QString& windowName, const QRect& rect, QWidget* parent, unsigned id) {
    controlId = id;
    setObjectName(windowName);
    setParent(parent);
    setGeometry(QRect(rect.topLeft(), clientRect.size()));
    show();
    SetTreeFont(QStringLiteral("Arial"));
    RecalcLayout();
    return true;
}

void CSkinTreeCtrl::SetTreeFont(const QString& face) {
    painter.SetFont(face, 8.5);
}

void CSkinTreeCtrl::SetImageLists(const ImageStrip* normal, const ImageStrip* disabled) {
    painter.SetImageLists(normal, disabled);
}

// Items and layout.

CTreeItem* CSkinTreeCtrl::InsertItem(const QString& label, CTreeItem* parent, bool refresh, CTreeItem* before) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "CSkinTreeCtrl::InsertItem", "GUI thread only");
    CTreeItem* item = store.Insert(label, parent, before);
    if (!item)
        return nullptr;
    // Outside a scope the store fits in the one new item instead of laying out the whole tree;
    // inside one, a full layout follows at the end of the scope.
    if (deferDepth > 0) {
        layoutPending = true;
    } else {
        store.LayOutInserted(item);
        UpdateScrollBar();
    }
    if (refresh)
        Refresh();
    return item;
}

void CSkinTreeCtrl::RecalcLayout() {
    if (deferDepth > 0) {
        layoutPending = true;
        return;
    }
    store.LayOut();
    UpdateScrollBar();
}

// A deferred call sets layoutPending because the layout at the end of the scope comes back here. A
// call while redraw is off is not remembered, so whoever turns redraw on again must call this.
void CSkinTreeCtrl::UpdateScrollBar() {
    if (deferDepth > 0) {
        layoutPending = true;
        return;
    }
    if (!redraw || !scrollBar)
        return;
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    info.nMin = 0;
    // Two less than the number of rows: the last row may stay cut at the bottom.
    info.nMax = store.RowTotal() - 2;
    // For 30 rows and 10 a page, nMax is 28 and the bar keeps 29 as its end, so its last position
    // is 29 - 10 = 19, the same limit as in ClampScrollPosition.
    info.nPage = static_cast<unsigned>(RowsPerPage());
    info.nPos = info.nTrackPos = static_cast<int>(scrollPos);
    scrollBar->SetScrollInfo(&info, true);
}

// After deletions the view must not stay below the last row: the position goes back to the
// furthest one the scrollbar allows.
void CSkinTreeCtrl::ClampScrollPosition() {
    const int perPage = RowsPerPage();
    const int rowTotal = store.RowTotal();
    const int furthest = perPage < rowTotal - 1 ? rowTotal - 1 - perPage : 0;
    // Whole rows are compared: with a furthest position of 19, a scrollPos of 19.5 stays and 20
    // goes back to 19.
    if (static_cast<int>(scrollPos) > furthest) {
        scrollPos = furthest;
        UpdateScrollBar();
    }
}

// Negative positions become 0. The bar is set here in any case, since ClampScrollPosition does so
// just when it had to move the position.
void CSkinTreeCtrl::SetScrollPosition(double position) {
    scrollPos = std::max(0.0, position);
    ClampScrollPosition();
    UpdateScrollBar();
    Refresh();
}

void CSkinTreeCtrl::Refresh() {
    if (deferDepth > 0) {
        refreshPending = true;
        return;
    }
    if (!redraw || busy)
        return;
    // Rows are placed first, so that the icon schedule and the paint go by the new view. A call
    // during a paint returns before this and is not made up for later.
    store.PlaceView(scrollPos, clientRect.height(), rowHeight);
    icons->Reschedule();
    update();
}

// The flag stops the tree's own refreshes and scrollbar updates, setUpdatesEnabled the paints by
// Qt. Calls are not counted: one with true ends any number with false.
void CSkinTreeCtrl::SetRedraw(bool on) {
    redraw = on;
    setUpdatesEnabled(on);
}

QString CSkinTreeCtrl::GetItemText(CTreeItem* item) const {
    return IsOwnItem(item) ? item->label : QString();
}

// Row rectangles span the full width, so a point beside the label still finds its row.
CTreeItem* CSkinTreeCtrl::DisplayedRowAt(QPoint point) const {
    for (CTreeItem* item : store.Displayed()) {
        if (!item)
            continue;
        QRect r;
        GetRowRect(item, &r);
        if (r.contains(point))
            return item;
    }
    return nullptr;
}

CTreeItem* CSkinTreeCtrl::HitTest(int x, int y) const {
    return busy ? nullptr : DisplayedRowAt(QPoint(x, y));
}

CTreeItem* CSkinTreeCtrl::NextItem(CTreeItem* item) const {
    return store.Next(item);
}

// Children go one by one through the DeleteItem hook, so overrides see every deleted descendant.
void CSkinTreeCtrl::DeleteChildItems(CTreeItem* item) {
    // The scope joins the layouts of the single deletions into one.
    DeferScope scope(*this);
    // A local copy, because deleting a child with children of its own raises deletePass again.
    const unsigned pass = ++deletePass;
    for (CTreeItem* child = item->firstChild; child;) {
        CTreeItem* next = child->nextSibling;
        // Stamped before the call, after which the child may be gone. A child that an override
        // keeps is thus not offered twice, while one that a hook inserts has no stamp of this pass
        // and still gets its turn.
        child->offeredInPass = pass;
        DeleteItem(child, true);
        // A hook may have deleted the parent as well; then there are no children left to look for.
        if (!IsOwnItem(item))
            return;
        if (!IsOwnItem(next) || next->parent != item) {
            // A hook changed the children: go on with the first one not yet offered.
            next = item->firstChild;
            while (next && next->offeredInPass == pass) next = next->nextSibling;
        }
        child = next;
    }
    // Children a hook kept must not outlive their parent: their tree items go without the hook.
    while (item->firstChild) CSkinTreeCtrl::DeleteItem(item->firstChild, true);
}

// The drop highlight, accessibility, selection and icons drop their pointers before the store
// removes the item; the other order would leave them with a dead one.
void CSkinTreeCtrl::UnlinkAndFree(CTreeItem* item) {
    if (item == dropHighlight)
        dropHighlight = nullptr;
    CTreeAccessible::ItemGone(item);
    selection.Forget(item);
    icons->Remove(item);
    store.Remove(item);
}

bool CSkinTreeCtrl::DeleteItem(CTreeItem* item, bool relayout) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "CSkinTreeCtrl::DeleteItem", "GUI thread only");
    if (!IsOwnItem(item))
        return false;
    if (item == selection.Focus())
        selection.SetFocus(nullptr);
    store.SkipFirstChild(item);
    if (item->firstChild) {
        DeleteChildItems(item);
        // A hook that ran for a child has already deleted this item, so the wish is fulfilled and
        // the pointer must not be used again.
        if (!IsOwnItem(item))
            return true;
    }
    UnlinkAndFree(item);
    // With relayout false the caller sees to layout and repaint itself, as DeleteSelectedItems
    // does.
    if (relayout) {
        if (deferDepth > 0) {
            layoutPending = refreshPending = true;
        } else {
            RecalcLayout();
            ClampScrollPosition();
            Refresh();
        }
    }
    return true;
}

void CSkinTreeCtrl::DeleteChildren(CTreeItem* item) {
    if (!IsOwnItem(item) || !item->firstChild)
        return;
    DeleteChildItems(item);
}

// Clears the store in one go, without the DeleteItem hook for each item. With refresh false,
// neither the layout nor the scrollbar is brought up to date here.
bool CSkinTreeCtrl::DeleteAllItems(bool refresh) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "CSkinTreeCtrl::DeleteAllItems", "GUI thread only");
    SetRedraw(false);
    scrollPos = 0;
    dropHighlight = nullptr;
    selection.DropAll();
    icons->Clear();
    ForgetAccessibleItems();
    store.Clear();
    // Redraw must be on before RecalcLayout, or the scrollbar would keep the old range.
    SetRedraw(true);
    if (refresh) {
        RecalcLayout();
        Refresh();
    }
    return true;
}

bool CSkinTreeCtrl::DeleteSelectedItems() {
    SetRedraw(false);
    {
        DeferScope scope(*this);
        const std::vector<CTreeItem*>& entries = selection.Entries();
        // Goes by index and reads the size anew each time, because DeleteItem makes the selection
        // forget items during the loop: deleting a selected parent takes its selected children
        // along. Empty slots are skipped.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (CTreeItem* entry = entries[i])
                DeleteItem(entry, false);
        layoutPending = true;
    }
    SetRedraw(true);
    // The bar was left alone while redraw was off; it must show the rows that are left.
    UpdateScrollBar();
    Refresh();
    selection.Empty();
    return true;
}

// Folding and unfolding keep the children. A code other than the three named ones folds the item
// and deletes its children.
bool CSkinTreeCtrl::Expand(CTreeItem* item, int code) {
    if (!IsOwnItem(item))
        return false;
    switch (code) {
        case TVE_COLLAPSE:
            item->expanded = 0;
            break;
        case TVE_EXPAND:
            item->expanded = 1;
            break;
        case TVE_TOGGLE:
            item->expanded = item->expanded ? 0 : 1;
            break;
        default: {
            item->expanded = 0;
            DeferScope scope(*this);
            while (item->firstChild) {
                CTreeItem* child = item->firstChild;
                DeleteItem(child, true);
                if (!IsOwnItem(item))
                    return true;
                // An override kept the child; without this direct call of the base method the loop
                // would meet the same child forever.
                if (item->firstChild == child)
                    CSkinTreeCtrl::DeleteItem(child, true);
            }
            break;
        }
    }
    RecalcLayout();
    Refresh();
    return true;
}

void CSkinTreeCtrl::Enable(bool on) {
    update();
    // Qt takes the keyboard focus from a widget it disables (to the next one that takes Tab, or
    // to none): a tree that had the keys gets them back, unless the user put them elsewhere.
    const bool hadKeys = !on && window()->focusWidget() == this;
    // Whether the tree had the focus is read before this call, since disabling gives the focus
    // away.
    setEnabled(on);
    if (hadKeys) {
        keysBeforeDisable = true;
        keysTakenBy = window()->focusWidget();
    } else if (on && keysBeforeDisable) {
        keysBeforeDisable = false;
        // The focus returns if it is still where disabling sent it, or nowhere; on another widget
        // it is there by the user's choice and stays.
        if (QWidget* now = window()->focusWidget(); !now || now == keysTakenBy)
            setFocus(Qt::OtherFocusReason);
        keysTakenBy = nullptr;
    }
}

// Items' own icons.

void CSkinTreeCtrl::SetItemIcon(CTreeItem* item, TreeItemIcon icon) {
    if (!IsOwnItem(item))
        return;
    icons->Set(item, std::move(icon));
    icons->Reschedule();
    // An item out of view has an empty row rectangle and needs no repaint.
    if (item->onScreen) {
        QRect row;
        GetRowRect(item, &row);
        update(row);
    }
}

bool CSkinTreeCtrl::HasItemIcon(const CTreeItem* item) const {
    return icons->Has(item);
}

void CSkinTreeCtrl::showEvent(QShowEvent* e) {
    CDragWnd::showEvent(e);
    // The top-level window is watched for state changes such as minimising, which affect the icon
    // schedule. The tree may have moved to another window since the last show, so the filter moves
    // along; a tree that is its own window gets the change in changeEvent.
    if (watchedWindow != window()) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = window();
        if (watchedWindow != this)
            watchedWindow->installEventFilter(this);
    }
    icons->Reschedule();
}

void CSkinTreeCtrl::hideEvent(QHideEvent* e) {
    CDragWnd::hideEvent(e);
    icons->Reschedule();
}

bool CSkinTreeCtrl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watchedWindow && e->type() == QEvent::WindowStateChange)
        icons->Reschedule();
    return CDragWnd::eventFilter(watched, e);
}

// Painting.

void CSkinTreeCtrl::paintEvent(QPaintEvent*) {
    if (!redraw || busy)
        return;
    // Overrides called during the paint may ask for a refresh or a hit test; the flag makes
    // Refresh do nothing and HitTest return null meanwhile.
    busy = true;
    painter.Paint();
    busy = false;
}

// A hook for colours per item; this default gives all items the same ones. Each pointer may be
// null when the caller does not need that colour.
void CSkinTreeCtrl::GetItemColors(CTreeItem*, QColor* text, QColor* disabledText, QColor* selectedText,
                                  QColor* selectionFill) const {
    if (text)
        *text = textColor;
    if (disabledText)
        *disabledText = disabledTextColor;
    if (selectedText)
        *selectedText = selectedTextColor;
    if (selectionFill)
        *selectionFill = selectionFillColor;
}

void CSkinTreeCtrl::DrawItem(QPainter* dc, CTreeItem* item, int y) {
    painter.DrawItem(dc, item, y);
}

// Horizontally the glyph moves by one indent for each level, vertically with the placed row. Items
// out of view or of another tree give an empty rectangle.
void CSkinTreeCtrl::GetGlyphRect(CTreeItem* item, QRect* rect) const {
    if (!rect)
        return;
    if (!IsOwnItem(item) || !item->onScreen) {
        *rect = QRect();
        return;
    }
    *rect = QRect(glyphX + indent * item->depth, topMargin + item->y, glyphSize, glyphSize);
}

void CSkinTreeCtrl::GetRowRect(CTreeItem* item, QRect* rect) const {
    if (!rect)
        return;
    if (!IsOwnItem(item) || !item->onScreen) {
        *rect = QRect();
        return;
    }
    *rect = QRect(0, topMargin + item->y, clientRect.width(), rowHeight);
}

void CSkinTreeCtrl::GetLabelRect(CTreeItem* item, QRect* rect) const {
    if (!rect || !item)
        return;
    if (!IsOwnItem(item) || !item->onScreen) {
        *rect = QRect();
        return;
    }
    // The label is as wide as its text but ends at the right margin: from 180 with a text of 100
    // and a limit of 220 it is 40 wide. A deep item that starts past the limit gets width 0
    // instead of a negative one.
    const int left = labelX + indent * item->depth;
    const int right = std::min(left + QFontMetrics(painter.Font()).horizontalAdvance(item->label),
                               clientRect.width() - labelRightMargin);
    *rect = QRect(left, topMargin + item->y, std::max(0, right - left), rowHeight);
}

QString CSkinTreeCtrl::ShownLabel(CTreeItem* item) const {
    QRect rect;
    GetLabelRect(item, &rect);
    // Also catches a null item, for which GetLabelRect leaves the rectangle empty, before the
    // label is read.
    if (rect.isEmpty())
        return QString();
    return painter.FittedLabel(item->label, rect.width());
}

bool CSkinTreeCtrl::HasChildren(CTreeItem* item) const {
    return item && item->firstChild;
}

int CSkinTreeCtrl::GetItemImage(CTreeItem*) {
    return -1;
}

void CSkinTreeCtrl::changeEvent(QEvent* e) {
    CDragWnd::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        icons->Reschedule();
    if (e->type() != QEvent::EnabledChange)
        return;
    const bool on = isEnabled();
    // Refresh just schedules the paint, so the images switched on the next line are already in use
    // when it comes. Disabling the scrollbar also ends a drag or a held arrow there.
    Refresh();
    painter.UseDisabledImages(!on);
    if (scrollBar)
        scrollBar->EnableWindow(on);
}

void CSkinTreeCtrl::focusInEvent(QFocusEvent* e) {
    CDragWnd::focusInEvent(e);
    Refresh();
}

void CSkinTreeCtrl::focusOutEvent(QFocusEvent* e) {
    CDragWnd::focusOutEvent(e);
    Refresh();
}

// The drop highlight.

void CSkinTreeCtrl::SetDropHighlight(CTreeItem* item) {
    // An item of another tree counts as none, which takes the highlight away.
    if (!IsOwnItem(item))
        item = nullptr;
    if (item == dropHighlight)
        return;
    // Only the rows that change are drawn again: the highlight follows every move of a drag.
    for (CTreeItem* row : {dropHighlight, item}) {
        // For null or a row out of view the rectangle is empty and nothing is repainted.
        QRect rect;
        GetRowRect(row, &rect);
        if (!rect.isEmpty())
            update(rect);
    }
    dropHighlight = item;
}

// Selection.

void CSkinTreeCtrl::ClearSelection() {
    selection.Clear();
}

bool CSkinTreeCtrl::AddToSelection(CTreeItem* item) {
    return selection.Add(item);
}

void CSkinTreeCtrl::Deselect(CTreeItem* item) {
    selection.Deselect(item);
}

int CSkinTreeCtrl::CountSelected() const {
    return selection.Count();
}

int CSkinTreeCtrl::CollectRange(CTreeItem* from, CTreeItem* to, std::vector<CTreeItem*>& out) const {
    return selection.CollectRange(from, to, out);
}

void CSkinTreeCtrl::SingleSelect(CTreeItem* item) {
    ClearSelection();
    AddToSelection(item);
    selection.SetFocus(item);
}

// Counted before the item is added. Later additions leave the focus on the first item, from which
// a Shift range then starts.
void CSkinTreeCtrl::AddAndFocusIfFirst(CTreeItem* item) {
    const bool first = CountSelected() == 0;
    AddToSelection(item);
    if (first)
        selection.SetFocus(item);
}

// Called for press and release, and the modifiers decide which of them acts. Ctrl goes before
// Shift when both are held.
bool CSkinTreeCtrl::SelectItem(CTreeItem* item, unsigned keyFlags, bool release, bool rightButton) {
    if (!IsOwnItem(item))
        return false;
    const bool control = keyFlags & MK_CONTROL;
    const bool shift = keyFlags & MK_SHIFT;
    if (!control && !shift) {
        // A press on a selected item keeps the selection, so that it can be dragged.
        if (!item->selected || release || rightButton)
            SingleSelect(item);
    } else if (control) {
        // The right button with Ctrl adds but does not toggle, so a selected row stays selected
        // under its menu. The left button toggles on release, which leaves the selection whole
        // during a press that becomes a drag.
        if (rightButton) {
            AddAndFocusIfFirst(item);
        } else if (release) {
            if (item->selected) {
                Deselect(item);
            } else {
                AddAndFocusIfFirst(item);
            }
        }
    } else if (!release) {
        // The focus item is the fixed end of the range and is set here just when there is none.
        // With the focus on row 3, Shift and a press on row 6 selects from 3 to 6, and a further
        // one on row 5 from 3 to 5.
        ClearSelection();
        if (!selection.Focus())
            selection.SetFocus(item);
        std::vector<CTreeItem*> range;
        CollectRange(selection.Focus(), item, range);
        for (CTreeItem* r : range) AddToSelection(r);
    }
    Refresh();
    return true;
}

void CSkinTreeCtrl::EnsureFocusVisible() {
    CTreeItem* focus = selection.Focus();
    if (!focus || focus->row < 0)
        return;
    const int perPage = RowsPerPage();
    const int r = focus->row;
    if (r < scrollPos) {
        scrollPos = r;
    } else if (scrollPos + perPage <= r + 1) {
        // Leaves one row below the focus: with 10 rows a page and the view at 0, row 12 gives 12 -
        // 10 + 2 = 4, so rows 4 to 13 show. Row 8 would not scroll, row 9 would scroll by one.
        scrollPos = std::max(0, r - perPage + 2);
    } else {
        return;
    }
    Refresh();
}

// Input: the hooks run the default handling of CTreeInput.

// Keys: Up/Down, Page Up/Down, Home/End move the focus item (alone; Shift extends the range;
// Ctrl moves the focus only), Left/Right fold and unfold, Space selects (Ctrl+Space toggles),
// Ctrl+A selects every shown row, letters find the next row whose label starts with them.
// flags carry MK_SHIFT and MK_CONTROL.
void CSkinTreeCtrl::OnKeyDown(unsigned key, unsigned, unsigned flags) {
    input.KeyDown(key, flags, keyText);
}

void CSkinTreeCtrl::OnKeyUp(unsigned, unsigned, unsigned) {}

void CSkinTreeCtrl::OnDeleteKey() {
    DeleteSelectedItems();
}

void CSkinTreeCtrl::OnEnterKey(CTreeItem*) {}

// Code and position go unused, because the bar has already moved and its position can be read from
// it.
void CSkinTreeCtrl::OnVScroll(unsigned, int, CSkinScrollBar* bar) {
    input.VScroll(bar);
}

void CSkinTreeCtrl::OnMouseWheel(int delta) {
    input.Wheel(delta);
}

void CSkinTreeCtrl::OnLButtonDown(unsigned flags, QPoint point) {
    CDragWnd::OnLButtonDown(flags, point);
    input.LButtonDown(flags, point);
}

void CSkinTreeCtrl::OnLButtonUp(unsigned flags, QPoint point) {
    // The base class gets the release just when the input handling reports that it did not use it.
    if (!input.LButtonUp(flags, point))
        CDragWnd::OnLButtonUp(flags, point);
}

void CSkinTreeCtrl::OnLButtonDblClk(unsigned, QPoint point) {
    input.LButtonDblClk(point);
}

void CSkinTreeCtrl::OnRButtonDown(unsigned flags, QPoint point) {
    input.RButtonDown(flags, point);
}

void CSkinTreeCtrl::OnMouseMove(unsigned flags, QPoint point) {
    input.MouseMove(flags, point);
    CDragWnd::OnMouseMove(flags, point);
}

void CSkinTreeCtrl::OnItemDoubleClick(CTreeItem*) {}

void CSkinTreeCtrl::OnContextMenu(QPoint) {}

// For the point last stored by a click or the menu key this gives the stored place on the screen.
// After the menu key that is below the label, not the point itself, which lies inside the label.
QPoint CSkinTreeCtrl::ContextMenuPosition(QPoint point) const {
    return point == contextClick ? contextClickGlobal : mapToGlobal(point);
}

namespace {
// Tab and Shift+Tab (without Ctrl or Alt) move the keyboard focus on, as Qt does it.
bool MovesFocus(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool OpensContextMenu(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}
}  // namespace

void CSkinTreeCtrl::OpenContextMenuFromKeys() {
    QPoint point, menuAt;
    if (CTreeItem* focus = selection.Focus()) {
        // Must come before GetLabelRect, which gives an empty rectangle for a row out of view.
        EnsureFocusVisible();
        QRect label;
        GetLabelRect(focus, &label);
        if (label.isEmpty())
            return;
        // Inside the label, so that the right click made from it below hits this row.
        point = QPoint(label.left() + 1, label.center().y());
        // Below the label, which stays in sight.
        menuAt = QPoint(label.left(), label.bottom() + 1);
    } else {
        // The menu of the area below the rows, where the view shows some of it.
        point = QPoint(labelX, topMargin + (store.RowTotal() - static_cast<int>(scrollPos)) * rowHeight + 1);
        // No menu when the rows fill the view or a row covers the point, since the click would
        // then select that row.
        if (!clientRect.contains(point) || DisplayedRowAt(point))
            return;
        menuAt = point;
    }
    // As a right click there: the row it opens on is selected as the click would select it.
    OnRButtonDown(0, point);
    // Stored before the hook runs, so that ContextMenuPosition can answer from within it.
    contextClick = point;
    contextClickGlobal = mapToGlobal(menuAt);
    OnContextMenu(point);
}

// Keys are taken here and not in keyPressEvent, because QWidget handles Tab in event before that
// method is reached.
bool CSkinTreeCtrl::event(QEvent* e) {
    // Tab moves the focus on and the menu keys open the menu; every other key goes to the hooks
    // and is dispatched no further.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (MovesFocus(key)) {
            const bool moved = CDragWnd::event(e);
            // Reached by Tab, a tree shows where its arrow keys start from.
            if (auto* next = qobject_cast<CSkinTreeCtrl*>(window()->focusWidget());
                next && e->type() == QEvent::KeyPress)
                next->input.FocusFirstRowIfNone();
            return moved;
        }
        if (OpensContextMenu(key)) {
            if (e->type() == QEvent::KeyPress)
                OpenContextMenuFromKeys();
            // The release is used up as well, so that no hook sees half of a menu key.
            return true;
        }
        const unsigned flags = MouseKeyFlags(Qt::NoButton, key->modifiers());
        const unsigned repeat = key->isAutoRepeat() ? 1 : 0;
        if (e->type() == QEvent::KeyPress) {
            // OnKeyDown has no parameter for the typed text, which the search by letters needs; it
            // is kept here for the length of the call.
            keyText = key->text();
            OnKeyDown(VirtualKeyOf(key->key()), repeat, flags);
            keyText.clear();
        } else {
            OnKeyUp(VirtualKeyOf(key->key()), repeat, flags);
        }
        return true;
    }
    return CDragWnd::event(e);
}

void CSkinTreeCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        OnRButtonDown(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
        return;
    }
    CDragWnd::mousePressEvent(e);
}

// The right button selects on press and opens the menu on release, at the point of the release.
void CSkinTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        contextClick = e->position().toPoint();
        contextClickGlobal = e->globalPosition().toPoint();
        OnContextMenu(contextClick);
        return;
    }
    CDragWnd::mouseReleaseEvent(e);
}

void CSkinTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const unsigned flags = MouseKeyFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) {
        OnLButtonDblClk(flags, e->position().toPoint());
    } else if (e->button() == Qt::RightButton) {
        // A second quick right press arrives as a double click and is treated as a plain press.
        OnRButtonDown(flags, e->position().toPoint());
    }
}

void CSkinTreeCtrl::wheelEvent(QWheelEvent* e) {
    // A touchpad that scrolls smoothly gives pixels; a wheel gives notches.
    if (!e->pixelDelta().isNull()) {
        // Pixel scrolling goes straight to the input handling and does not pass the OnMouseWheel
        // hook.
        input.WheelPixels(e->pixelDelta().y());
    } else {
        // Qt counts in eighths of a degree, which makes 120 for one notch of a usual wheel.
        OnMouseWheel(e->angleDelta().y());
    }
    // Accepted even when the view could not move, so that the parent does not scroll instead.
    e->accept();
}
