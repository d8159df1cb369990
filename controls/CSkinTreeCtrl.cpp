#include "controls/CSkinTreeCtrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "controls/CSkinScrollBar.h"
#include "controls/SkinWindow.h"

namespace {
constexpr int kWheelNotch = 120;
const QColor kStripTransparent(255, 0, 0);

struct KeyCode {
    int qt;
    unsigned vk;
};
constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},   {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},       {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
};

}  // namespace

unsigned VirtualKeyOf(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<unsigned>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + static_cast<unsigned>(qtKey - Qt::Key_F1);
    for (const KeyCode& k : kKeyCodes)
        if (k.qt == qtKey)
            return k.vk;
    return 0;
}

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
    : scrollBar(bar) {
    root.expanded = 1;
    root.laidOutExpanded = 1;
    root.owner = &root;
    background = LoadBitmapResource(static_cast<int>(backgroundBitmapId), QSize(287, 270));
    clientRect = QRect(QPoint(0, 0), background.deviceIndependentSize().toSize());
    resize(clientRect.size());
    itemFont = QFont(QStringLiteral("Arial"));
    itemFont.setPointSizeF(8);
    dottedPen = QPen(QColor(150, 150, 150), 0, Qt::DotLine);
    SetImageLists(normal, disabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

CSkinTreeCtrl::~CSkinTreeCtrl() {
    for (CTreeItem* item : allItems) delete item;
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
    itemFont = QFont(face);
    itemFont.setPointSizeF(8.5);
}

std::vector<QPixmap> CSkinTreeCtrl::LoadImageStrip(const ImageStrip& strip) const {
    std::vector<QPixmap> images;
    if (strip.width <= 0 || strip.height <= 0)
        return images;
    const QPixmap pixmap = LoadSkinBitmap(strip.bitmapId & 0xFFFF);
    if (pixmap.isNull())
        return images;
    const qreal dpr = pixmap.devicePixelRatio();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = kStripTransparent.rgb();
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) == transparent)
                line[x] = 0;
    }
    const int w = qRound(strip.width * dpr);
    const int h = qRound(strip.height * dpr);
    for (int x = 0; x + w <= image.width(); x += w) {
        QPixmap one = QPixmap::fromImage(image.copy(x, 0, w, h));
        one.setDevicePixelRatio(dpr);
        images.push_back(one);
    }
    return images;
}

void CSkinTreeCtrl::SetImageLists(const ImageStrip* normal, const ImageStrip* disabled) {
    if (normal) {
        imagesPresent = true;
        normalImages = LoadImageStrip(*normal);
        currentImages = &normalImages;
    }
    if (disabled || normal)
        disabledImages = LoadImageStrip(disabled ? *disabled : *normal);
}

CTreeItem* CSkinTreeCtrl::InsertItem(const QString& label, CTreeItem* parent, bool refresh) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "CSkinTreeCtrl::InsertItem", "GUI thread only");
    if (!parent) {
        parent = &root;
    } else if (!IsOwnItem(parent)) {
        return nullptr;
    }
    CTreeItem* item = new CTreeItem;
    item->label = label;
    item->owner = &root;
    item->parent = parent;
    item->depth = parent == &root ? 0 : parent->depth + 1;
    if (CTreeItem* last = parent->lastChild) {
        last->nextSibling = item;
        item->prevSibling = last;
    } else {
        // No row depended on the flag of an item without children, however it was set.
        parent->laidOutExpanded = parent->expanded;
        parent->firstChild = item;
    }
    parent->lastChild = item;
    item->itemSlot = allItems.size();
    allItems.push_back(item);
    liveItems.insert(item);
    LayOutInsertedItem(item);
    if (refresh)
        Refresh();
    return item;
}

bool CSkinTreeCtrl::AncestorsChangedSinceLayout(const CTreeItem* parent) const {
    for (const CTreeItem* a = parent; a; a = a == &root ? nullptr : a->parent)
        if (a->expanded != a->laidOutExpanded)
            return true;
    return false;
}

// The layout an insertion needs, without walking the whole tree: a new item is the last child of
// its parent, so only the rows after it move.
void CSkinTreeCtrl::LayOutInsertedItem(CTreeItem* item) {
    if (deferDepth > 0) {
        layoutPending = true;
        return;
    }
    CTreeItem* parent = item->parent;
    if (layoutDirty || AncestorsChangedSinceLayout(parent)) {
        RecalcLayout();
        return;
    }
    const bool visible = parent == &root ? root.expanded != 0 : (parent->shown && parent->expanded);
    if (visible) {
        int row = rowTotal;
        for (const CTreeItem* a = parent; a != &root; a = a->parent) {
            if (a->nextSibling) {
                row = a->nextSibling->row;
                break;
            }
        }
        item->row = row;
        item->shown = 1;
        rowItems.insert(rowItems.begin() + row, item);
        ++rowTotal;
        if (row + 1 < rowTotal) {
            // Rows below moved: the view is placed again by the next Refresh.
            for (std::size_t r = static_cast<std::size_t>(row) + 1; r < rowItems.size(); ++r)
                rowItems[r]->row = static_cast<int>(r);
            for (CTreeItem* d : displayed) {
                if (!d)
                    continue;
                d->onScreen = 0;
                d->y = 0;
            }
        }
    }
    UpdateScrollBar();
}

void CSkinTreeCtrl::CompactItemsIfSparse() {
    if (allItems.size() < 2 * liveItems.size() + 64)
        return;
    std::vector<CTreeItem*> compact;
    compact.reserve(liveItems.size());
    for (CTreeItem* item : allItems) {
        if (!item)
            continue;
        item->itemSlot = compact.size();
        compact.push_back(item);
    }
    allItems.swap(compact);
}

void CSkinTreeCtrl::RecalcLayout() {
    if (deferDepth > 0) {
        layoutPending = true;
        return;
    }
    CompactItemsIfSparse();
    rowTotal = 0;
    for (CTreeItem* item : allItems) {
        if (!item)
            continue;
        item->onScreen = 0;
        item->shown = 0;
        item->row = -1;
        item->y = 0;
        item->depth = 0;
    }
    rowItems.clear();
    root.laidOutExpanded = root.expanded;
    // Pre-order walk; an item is shown when its parent is shown and expanded.
    for (CTreeItem* n = root.firstChild; n;) {
        CTreeItem* parent = n->parent;
        const bool visible = parent == &root ? root.expanded != 0 : (parent->shown && parent->expanded);
        n->depth = parent == &root ? 0 : parent->depth + 1;
        n->laidOutExpanded = n->expanded;
        if (visible) {
            n->row = rowTotal++;
            n->shown = 1;
            rowItems.push_back(n);
        }
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n != &root && !n->nextSibling) n = n->parent;
        n = n == &root ? nullptr : n->nextSibling;
    }
    layoutDirty = false;
    UpdateScrollBar();
}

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
    info.nMax = rowTotal - 2;
    info.nPage = static_cast<unsigned>(RowsPerPage());
    info.nPos = info.nTrackPos = static_cast<int>(scrollPos);
    scrollBar->SetScrollInfo(&info, true);
}

// After deletions the view must not stay below the last row: the position goes back to the
// furthest one the scrollbar allows.
void CSkinTreeCtrl::ClampScrollPosition() {
    const int perPage = RowsPerPage();
    const int furthest = perPage < rowTotal - 1 ? rowTotal - 1 - perPage : 0;
    if (static_cast<int>(scrollPos) > furthest) {
        scrollPos = furthest;
        UpdateScrollBar();
    }
}

void CSkinTreeCtrl::PlaceDisplayedRows() {
    for (CTreeItem* d : displayed) {
        if (!d)
            continue;
        d->onScreen = 0;
        d->displayedSlot = -1;
    }
    displayed.clear();
    const int first = static_cast<int>(scrollPos);
    const int last = static_cast<int>(scrollPos + clientRect.height() / static_cast<double>(rowHeight));
    const int end = std::min(last, static_cast<int>(rowItems.size()) - 1);
    int y = static_cast<int>((static_cast<int>(scrollPos) - scrollPos) * rowHeight);
    for (int r = std::max(first, 0); r <= end; ++r) {
        CTreeItem* item = rowItems[static_cast<std::size_t>(r)];
        if (!item || !item->shown)
            continue;
        item->onScreen = 1;
        item->y = y;
        y += rowHeight;
        item->displayedSlot = static_cast<long>(displayed.size());
        displayed.push_back(item);
    }
}

void CSkinTreeCtrl::Refresh() {
    if (deferDepth > 0) {
        refreshPending = true;
        return;
    }
    if (!redraw || busy)
        return;
    PlaceDisplayedRows();
    update();
}

void CSkinTreeCtrl::SetRedraw(bool on) {
    redraw = on;
    setUpdatesEnabled(on);
}

void CSkinTreeCtrl::PaintRows(QPainter& p) {
    p.fillRect(clientRect, QColor(0, 255, 0));
    p.drawPixmap(0, 0, background);
    int y = static_cast<int>((static_cast<int>(scrollPos) - scrollPos) * rowHeight);
    for (CTreeItem* item : displayed) {
        if (!item)
            continue;
        item->y = y;
        DrawItem(&p, item, item->y + topMargin);
        y += rowHeight;
    }
}

void CSkinTreeCtrl::paintEvent(QPaintEvent*) {
    if (!redraw || busy)
        return;
    busy = true;
    const qreal dpr = devicePixelRatioF();
    if (backBuffer.isNull() || backBuffer.devicePixelRatio() != dpr) {
        backBuffer = QPixmap(clientRect.size() * dpr);
        backBuffer.setDevicePixelRatio(dpr);
    }
    {
        QPainter p(&backBuffer);
        PaintRows(p);
    }
    QPainter target(this);
    target.drawPixmap(0, 0, backBuffer);
    busy = false;
}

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
    QColor text, disabledText, selectedText, selectionFill;
    GetItemColors(item, &text, &disabledText, &selectedText, &selectionFill);
    const bool enabled = isEnabled();
    if (!enabled)
        text = disabledText;
    QRect labelRect;
    GetLabelRect(item, &labelRect);
    if (item->selected && enabled && !labelRect.isEmpty()) {
        QRect highlight = labelRect;
        highlight.setRight(std::min(highlight.right(), clientRect.right() - highlightRightMargin));
        if (hasFocus()) {
            dc->fillRect(highlight, selectionFill);
            text = selectedText;
        } else if (highlight.width() > 1 && highlight.height() > 2) {
            dc->setPen(dottedPen);
            dc->setBrush(Qt::NoBrush);
            dc->drawRect(highlight.left(), highlight.top() + 1, highlight.width() - 1,
                         highlight.height() - 2);
        }
    }
    if (!labelRect.isEmpty()) {
        dc->setFont(itemFont);
        dc->setPen(text);
        dc->drawText(labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item->label);
    }
    if (!imagesPresent)
        return;
    const std::vector<QPixmap>& images = *currentImages;
    if (HasChildren(item)) {
        const std::size_t glyph = item->expanded ? 0 : 1;
        if (glyph < images.size())
            dc->drawPixmap(glyphX + indent * item->depth, y, images[glyph]);
    }
    const int image = GetItemImage(item);
    if (image >= 0 && static_cast<std::size_t>(image) < images.size())
        dc->drawPixmap(iconX + indent * item->depth, y, images[static_cast<std::size_t>(image)]);
}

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
    const int left = labelX + indent * item->depth;
    const int right = std::min(left + QFontMetrics(itemFont).horizontalAdvance(item->label),
                               clientRect.width() - labelRightMargin);
    *rect = QRect(left, topMargin + item->y, std::max(0, right - left), rowHeight);
}

bool CSkinTreeCtrl::HasChildren(CTreeItem* item) const {
    return item && item->firstChild;
}

QString CSkinTreeCtrl::GetItemText(CTreeItem* item) const {
    return IsOwnItem(item) ? item->label : QString();
}

CTreeItem* CSkinTreeCtrl::DisplayedRowAt(QPoint point) const {
    for (CTreeItem* item : displayed) {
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
    if (!IsOwnItem(item))
        return nullptr;
    if (item->firstChild)
        return item->firstChild;
    for (CTreeItem* a = item; a && a != &root; a = a->parent)
        if (a->nextSibling)
            return a->nextSibling;
    return nullptr;
}

// Children go one by one through the DeleteItem hook, so overrides see every deleted descendant.
void CSkinTreeCtrl::DeleteChildItems(CTreeItem* item) {
    DeferScope scope(*this);
    for (CTreeItem* child = item->firstChild; child;) {
        CTreeItem* next = child->nextSibling;
        DeleteItem(child, true);
        if (!IsOwnItem(item))
            return;
        child = IsOwnItem(next) && next->parent == item ? next : nullptr;
    }
    // Children a hook kept must not outlive their parent: their tree items go without the hook.
    while (item->firstChild) CSkinTreeCtrl::DeleteItem(item->firstChild, true);
}

void CSkinTreeCtrl::UnlinkAndFree(CTreeItem* item) {
    CTreeItem* parent = item->parent;
    if (item->prevSibling)
        item->prevSibling->nextSibling = item->nextSibling;
    if (item->nextSibling)
        item->nextSibling->prevSibling = item->prevSibling;
    if (parent->firstChild == item)
        parent->firstChild = item->nextSibling;
    if (parent->lastChild == item)
        parent->lastChild = item->prevSibling;
    allItems[item->itemSlot] = nullptr;
    liveItems.erase(item);
    if (item->displayedSlot >= 0)
        displayed[static_cast<std::size_t>(item->displayedSlot)] = nullptr;
    if (item->selectionSlot >= 0)
        selection[static_cast<std::size_t>(item->selectionSlot)] = nullptr;
    if (item->row >= 0 && static_cast<std::size_t>(item->row) < rowItems.size() &&
        rowItems[static_cast<std::size_t>(item->row)] == item)
        rowItems[static_cast<std::size_t>(item->row)] = nullptr;
    if (focusItem == item)
        focusItem = nullptr;
    layoutDirty = true;
    delete item;
}

bool CSkinTreeCtrl::DeleteItem(CTreeItem* item, bool relayout) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "CSkinTreeCtrl::DeleteItem", "GUI thread only");
    if (!IsOwnItem(item))
        return false;
    if (item == focusItem)
        focusItem = nullptr;
    if (item->parent->firstChild == item)
        item->parent->firstChild = item->nextSibling;
    if (item->firstChild) {
        DeleteChildItems(item);
        if (!IsOwnItem(item))
            return true;
    }
    UnlinkAndFree(item);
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

bool CSkinTreeCtrl::DeleteAllItems(bool refresh) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "CSkinTreeCtrl::DeleteAllItems", "GUI thread only");
    SetRedraw(false);
    scrollPos = 0;
    root.firstChild = root.lastChild = root.nextSibling = root.prevSibling = nullptr;
    for (CTreeItem* item : allItems) delete item;
    allItems.clear();
    liveItems.clear();
    rowItems.clear();
    displayed.clear();
    selection.clear();
    focusItem = nullptr;
    layoutDirty = true;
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
        for (std::size_t i = 0; i < selection.size(); ++i)
            if (CTreeItem* entry = selection[i])
                DeleteItem(entry, false);
        layoutPending = true;
    }
    SetRedraw(true);
    // The bar was left alone while redraw was off; it must show the rows that are left.
    UpdateScrollBar();
    Refresh();
    for (CTreeItem* entry : selection)
        if (entry)
            entry->selectionSlot = -1;
    selection.clear();
    return true;
}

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
    setEnabled(on);
}

void CSkinTreeCtrl::changeEvent(QEvent* e) {
    CDragWnd::changeEvent(e);
    if (e->type() != QEvent::EnabledChange)
        return;
    const bool on = isEnabled();
    Refresh();
    currentImages = on || disabledImages.empty() ? &normalImages : &disabledImages;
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

// Selection.

void CSkinTreeCtrl::ClearSelection() {
    for (CTreeItem* item : allItems) {
        if (!item)
            continue;
        item->selected = 0;
        item->selectionSlot = -1;
    }
    selection.clear();
}

bool CSkinTreeCtrl::AddToSelection(CTreeItem* item) {
    if (!IsOwnItem(item))
        return false;
    item->selected = 1;
    if (item->selectionSlot < 0) {
        item->selectionSlot = static_cast<long>(selection.size());
        selection.push_back(item);
    }
    return true;
}

void CSkinTreeCtrl::Deselect(CTreeItem* item) {
    if (!IsOwnItem(item))
        return;
    item->selected = 0;
    if (focusItem == item)
        focusItem = nullptr;
    if (selection.size() == 1) {
        if (selection[0])
            selection[0]->selectionSlot = -1;
        selection.clear();
        return;
    }
    if (item->selectionSlot >= 0)
        selection[static_cast<std::size_t>(item->selectionSlot)] = nullptr;
    item->selectionSlot = -1;
    for (std::size_t i = 0; !focusItem && i < selection.size(); ++i)
        if (selection[i])
            focusItem = selection[i];
}

int CSkinTreeCtrl::CountSelected() const {
    int count = 0;
    for (const CTreeItem* item : selection)
        if (item && item->selected)
            ++count;
    return count;
}

int CSkinTreeCtrl::CollectRange(CTreeItem* from, CTreeItem* to, std::vector<CTreeItem*>& out) const {
    out.clear();
    if (!IsOwnItem(from) || !IsOwnItem(to))
        return 0;
    if (from == to) {
        out.push_back(from);
        return 1;
    }
    CTreeItem* start = from->itemSlot < to->itemSlot ? from : to;
    CTreeItem* end = start == from ? to : from;
    for (CTreeItem* item = start; item; item = NextItem(item)) {
        out.push_back(item);
        if (item == end)
            break;
    }
    return static_cast<int>(out.size());
}

void CSkinTreeCtrl::SingleSelect(CTreeItem* item) {
    ClearSelection();
    AddToSelection(item);
    focusItem = item;
}

void CSkinTreeCtrl::AddAndFocusIfFirst(CTreeItem* item) {
    const bool first = CountSelected() == 0;
    AddToSelection(item);
    if (first)
        focusItem = item;
}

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
        ClearSelection();
        if (!focusItem)
            focusItem = item;
        std::vector<CTreeItem*> range;
        CollectRange(focusItem, item, range);
        for (CTreeItem* r : range) AddToSelection(r);
    }
    Refresh();
    return true;
}

void CSkinTreeCtrl::EnsureFocusVisible() {
    if (!focusItem || focusItem->row < 0)
        return;
    const int perPage = RowsPerPage();
    const int r = focusItem->row;
    if (r < scrollPos) {
        scrollPos = r;
    } else if (scrollPos + perPage <= r + 1) {
        scrollPos = std::max(0, r - perPage + 2);
    } else {
        return;
    }
    Refresh();
}

// Input.

void CSkinTreeCtrl::OnKeyDown(unsigned key, unsigned, unsigned) {
    if (!focusItem)
        return;
    switch (key) {
        case VK_UP:
        case VK_DOWN: {
            const int row = focusItem->row + (key == VK_UP ? -1 : 1);
            if (row < 0 || static_cast<std::size_t>(row) >= rowItems.size())
                return;
            CTreeItem* target = rowItems[static_cast<std::size_t>(row)];
            if (!target || !target->shown)
                return;
            ClearSelection();
            focusItem = target;
            AddToSelection(target);
            EnsureFocusVisible();
            UpdateScrollBar();
            Refresh();
            break;
        }
        case VK_LEFT:
        case VK_RIGHT:
            focusItem->expanded = key == VK_RIGHT ? 1 : 0;
            RecalcLayout();
            Refresh();
            break;
        case VK_DELETE:
            DeleteSelectedItems();
            break;
        default:
            break;
    }
}

void CSkinTreeCtrl::OnKeyUp(unsigned, unsigned, unsigned) {}

void CSkinTreeCtrl::OnVScroll(unsigned, int, CSkinScrollBar* bar) {
    if (!bar)
        bar = scrollBar;
    SCROLLINFO info;
    if (!bar || !bar->GetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS))
        return;
    setFocus(Qt::OtherFocusReason);
    scrollPos = info.nPos;
    UpdateScrollBar();
    Refresh();
    bar->SetScrollPos(info.nPos, true);
}

void CSkinTreeCtrl::OnMouseWheel(int delta) {
    if (!scrollBar)
        return;
    wheelRemainder += delta;
    int notches = 0;
    int step = 0;
    if (wheelRemainder >= kWheelNotch) {
        notches = wheelRemainder / kWheelNotch;
        wheelRemainder %= kWheelNotch;
        step = -1;
    } else if (wheelRemainder <= -kWheelNotch) {
        notches = -wheelRemainder / kWheelNotch;
        wheelRemainder = -(-wheelRemainder % kWheelNotch);
        step = 1;
    }
    for (int i = 0; i < notches; ++i) {
        scrollBar->SetScrollPos(scrollBar->GetScrollPos() + step, true);
        OnVScroll(SB_THUMBTRACK, scrollBar->GetScrollPos(), scrollBar);
    }
}

void CSkinTreeCtrl::OnLButtonDown(unsigned flags, QPoint point) {
    CDragWnd::OnLButtonDown(flags, point);
    setFocus(Qt::MouseFocusReason);
    pressToggledGlyph = false;
    for (std::size_t i = 0; i < displayed.size(); ++i) {
        CTreeItem* item = displayed[i];
        if (!item)
            continue;
        QRect glyph, row;
        GetGlyphRect(item, &glyph);
        if (glyph.contains(point)) {
            Expand(item, TVE_TOGGLE);
            focusItem = item;
            RecalcLayout();
            Refresh();
            pressToggledGlyph = true;
            return;
        }
        GetRowRect(item, &row);
        if (row.contains(point)) {
            SelectItem(item, flags, false, false);
            return;
        }
    }
}

void CSkinTreeCtrl::OnLButtonUp(unsigned flags, QPoint point) {
    // A click on a glyph expands or collapses; it does not select the item on release either.
    const bool glyphClick = std::exchange(pressToggledGlyph, false);
    if (CTreeItem* item = DisplayedRowAt(point)) {
        if (!glyphClick)
            SelectItem(item, flags, true, false);
        return;
    }
    CDragWnd::OnLButtonUp(flags, point);
}

void CSkinTreeCtrl::OnLButtonDblClk(unsigned, QPoint point) {
    setFocus(Qt::MouseFocusReason);
    std::vector<CTreeItem*> onGlyph;
    for (CTreeItem* item : displayed) {
        if (!item)
            continue;
        QRect glyph;
        GetGlyphRect(item, &glyph);
        if (glyph.contains(point))
            onGlyph.push_back(item);
    }
    for (CTreeItem* item : onGlyph) {
        if (!IsOwnItem(item))
            continue;
        Expand(item, TVE_TOGGLE);
        focusItem = item;
        RecalcLayout();
        Refresh();
    }
    CTreeItem* item = DisplayedRowAt(point);
    if (!item)
        return;
    OnItemDoubleClick(item);
    if (CTreeItem* hit = HitTest(point.x(), point.y()))
        Expand(hit, hit->expanded ? TVE_COLLAPSE : TVE_EXPAND);
}

void CSkinTreeCtrl::OnRButtonDown(unsigned flags, QPoint point) {
    setFocus(Qt::MouseFocusReason);
    if (CTreeItem* item = DisplayedRowAt(point))
        SelectItem(item, flags | (item->selected ? MK_CONTROL : 0u), false, true);
}

void CSkinTreeCtrl::OnMouseMove(unsigned flags, QPoint point) {
    const bool overTree = rect().contains(point);
    if (!mouseCaptured) {
        mouseCaptured = true;
    } else if (!overTree) {
        mouseCaptured = false;
    }
    // Only a press still held makes a drag: a release over a row leaves leftButtonDown set.
    const int threshold = QApplication::startDragDistance();
    if (leftButtonDown && (flags & MK_LBUTTON) &&
        (std::abs(pressPoint.x() - point.x()) > threshold ||
         std::abs(pressPoint.y() - point.y()) > threshold))
        TryBeginDrag(point);
    CDragWnd::OnMouseMove(flags, point);
}

void CSkinTreeCtrl::OnItemDoubleClick(CTreeItem*) {}

int CSkinTreeCtrl::GetItemImage(CTreeItem*) {
    return -1;
}

void CSkinTreeCtrl::OnContextMenu(QPoint) {}

bool CSkinTreeCtrl::event(QEvent* e) {
    // Every key goes to the hooks, Tab included: nothing is dispatched further.
    if (e->type() == QEvent::KeyPress) {
        OnKeyDown(VirtualKeyOf(static_cast<QKeyEvent*>(e)->key()), 0, 0);
        return true;
    }
    if (e->type() == QEvent::KeyRelease) {
        OnKeyUp(VirtualKeyOf(static_cast<QKeyEvent*>(e)->key()), 0, 0);
        return true;
    }
    return CDragWnd::event(e);
}

void CSkinTreeCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->flags() & Qt::MouseEventCreatedDoubleClick)
        return;
    if (e->button() == Qt::RightButton) {
        OnRButtonDown(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
        return;
    }
    CDragWnd::mousePressEvent(e);
}

void CSkinTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        OnContextMenu(e->position().toPoint());
        return;
    }
    CDragWnd::mouseReleaseEvent(e);
}

void CSkinTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    const unsigned flags = MouseKeyFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) {
        OnLButtonDblClk(flags, e->position().toPoint());
    } else if (e->button() == Qt::RightButton) {
        OnRButtonDown(flags, e->position().toPoint());
    }
}

void CSkinTreeCtrl::wheelEvent(QWheelEvent* e) {
    OnMouseWheel(e->angleDelta().y());
    e->accept();
}
