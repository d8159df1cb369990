// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreeItemStore.h"

#include <algorithm>

// Keeps the items of one tree as linked nodes under a built-in root, and numbers the rows that are
// shown. allItems owns the items, liveItems tells whether a pointer is one of them, rowItems lists
// them by row, and displayed holds those placed in the view. Insert only links an item;
// LayOutInserted or LayOut then gives it a row, and PlaceView turns rows into positions. Remove
// leaves null holes in the lists and marks the layout dirty, so readers have to expect nulls until
// the next LayOut and PlaceView.
CTreeItemStore::CTreeItemStore() {
    root.expanded = 1;
    root.laidOutExpanded = 1;
    root.owner = &root;
}

CTreeItemStore::~CTreeItemStore() {
    for (CTreeItem* item : allItems) delete item;
}

// A null parent means the top level, and a null before appends. A parent that is not a live item,
// or a before that is not its child, yields null and changes nothing. The new item has row -1
// until it is laid out.
CTreeItem* CTreeItemStore::Insert(const QString& label, CTreeItem* parent, CTreeItem* before) {
    if (!parent) {
        parent = &root;
    } else if (!IsOwn(parent)) {
        return nullptr;
    }
    if (before && (!IsOwn(before) || before->parent != parent))
        return nullptr;
    CTreeItem* item = new CTreeItem;
    item->label = label;
    item->owner = &root;
    item->parent = parent;
    item->depth = parent == &root ? 0 : parent->depth + 1;
    if (before) {
        item->nextSibling = before;
        item->prevSibling = before->prevSibling;
        if (before->prevSibling)
            before->prevSibling->nextSibling = item;
        else
            parent->firstChild = item;
        before->prevSibling = item;
        // Every row from it down moves: the next layout is a full one.
        layoutDirty = true;
    } else if (CTreeItem* last = parent->lastChild) {
        last->nextSibling = item;
        item->prevSibling = last;
    } else {
        // No row depended on the flag of an item without children, however it was set.
        parent->laidOutExpanded = parent->expanded;
        parent->firstChild = item;
    }
    if (!before)
        parent->lastChild = item;
    item->itemSlot = allItems.size();
    allItems.push_back(item);
    liveItems.Insert(item);
    return item;
}

// The root's flag counts too. After such a change the shown flags and row numbers below that
// ancestor are out of date, so a single row cannot be worked out from them.
bool CTreeItemStore::AncestorsChangedSinceLayout(const CTreeItem* parent) const {
    for (const CTreeItem* a = parent; a; a = a == &root ? nullptr : a->parent)
        if (a->expanded != a->laidOutExpanded)
            return true;
    return false;
}

// A new item is the last child of its parent, so only the rows after it move.
void CTreeItemStore::LayOutInserted(CTreeItem* item) {
    CTreeItem* parent = item->parent;
    if (layoutDirty || AncestorsChangedSinceLayout(parent)) {
        LayOut();
        return;
    }
    const bool visible = parent == &root ? root.expanded != 0 : (parent->shown && parent->expanded);
    if (!visible)
        return;
    // The new row is that of the next sibling of the nearest ancestor that has one, or the end of
    // the list. With A at row 0, its child at 1 and B at 2, another child of A takes row 2 and B
    // moves to 3.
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
    // rowItems has no holes here, as Remove marks the layout dirty and that case has taken the
    // full path above.
    if (row + 1 < rowTotal) {
        // Rows below moved: the view is placed again by the next PlaceView.
        for (std::size_t r = static_cast<std::size_t>(row) + 1; r < rowItems.size(); ++r)
            rowItems[r]->row = static_cast<int>(r);
        ForgetViewPlaces();
    }
}

// The displayed list and its slots stay as they are, so Remove can still clear an entry before the
// view is placed again.
void CTreeItemStore::ForgetViewPlaces() {
    for (CTreeItem* d : displayed) {
        if (!d)
            continue;
        d->onScreen = 0;
        d->y = 0;
    }
}

void CTreeItemStore::CompactIfSparse() {
    // With 100 live items this waits for 264 slots, so the cost of compacting is spread over many
    // removals and small lists are left alone.
    if (allItems.size() < 2 * liveItems.Size() + 64)
        return;
    std::vector<CTreeItem*> compact;
    compact.reserve(liveItems.Size());
    for (CTreeItem* item : allItems) {
        if (!item)
            continue;
        // Remove finds an item's entry by its slot, so the slot has to follow the move.
        item->itemSlot = compact.size();
        compact.push_back(item);
    }
    allItems.swap(compact);
}

void CTreeItemStore::LayOut() {
    CompactIfSparse();
    rowTotal = 0;
    // The walk below gives rows to visible items only; the reset leaves the others at row -1.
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
        // Collapsed items are entered as well, to keep the depth and laidOutExpanded of hidden
        // items current.
        if (n->firstChild) {
            n = n->firstChild;
            continue;
        }
        while (n != &root && !n->nextSibling) n = n->parent;
        n = n == &root ? nullptr : n->nextSibling;
    }
    layoutDirty = false;
}

// Moves only the parent's head pointer. The item keeps its sibling links and stays live until
// Remove unlinks it.
void CTreeItemStore::SkipFirstChild(CTreeItem* item) {
    if (item->parent->firstChild == item)
        item->parent->firstChild = item->nextSibling;
}

// Children are not touched, so they have to be removed first; their parent pointers would
// otherwise dangle.
void CTreeItemStore::Remove(CTreeItem* item) {
    CTreeItem* parent = item->parent;
    if (item->prevSibling)
        item->prevSibling->nextSibling = item->nextSibling;
    if (item->nextSibling)
        item->nextSibling->prevSibling = item->prevSibling;
    if (parent->firstChild == item)
        parent->firstChild = item->nextSibling;
    if (parent->lastChild == item)
        parent->lastChild = item->prevSibling;
    // A hole instead of an erase keeps the slots of all other items valid.
    allItems[item->itemSlot] = nullptr;
    liveItems.Erase(item);
    if (item->displayedSlot >= 0)
        displayed[static_cast<std::size_t>(item->displayedSlot)] = nullptr;
    // The row number may be out of date, so the entry is cleared only if it really holds this
    // item.
    if (item->row >= 0 && static_cast<std::size_t>(item->row) < rowItems.size() &&
        rowItems[static_cast<std::size_t>(item->row)] == item)
        rowItems[static_cast<std::size_t>(item->row)] = nullptr;
    layoutDirty = true;
    delete item;
}

// The root keeps its expanded flag; every item pointer held elsewhere is invalid afterwards.
void CTreeItemStore::Clear() {
    root.firstChild = root.lastChild = root.nextSibling = root.prevSibling = nullptr;
    for (CTreeItem* item : allItems) delete item;
    allItems.clear();
    liveItems.Clear();
    rowItems.clear();
    displayed.clear();
    layoutDirty = true;
}

// Pre-order, collapsed branches included: first child, else the next sibling of the item or of its
// nearest ancestor that has one. Null ends the walk.
CTreeItem* CTreeItemStore::Next(CTreeItem* item) const {
    if (!IsOwn(item))
        return nullptr;
    if (item->firstChild)
        return item->firstChild;
    for (CTreeItem* a = item; a && a != &root; a = a->parent)
        if (a->nextSibling)
            return a->nextSibling;
    return nullptr;
}

CTreeItem* CTreeItemStore::AtRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowItems.size())
        return nullptr;
    CTreeItem* item = rowItems[static_cast<std::size_t>(row)];
    return item && item->shown ? item : nullptr;
}

// scrollPos counts rows and may be fractional. At 2.5, with a height of 100 and rows of 20, rows 2
// to 7 are placed, the first at y = -10 and the last at 90, so both edges show partial rows.
void CTreeItemStore::PlaceView(double scrollPos, int viewHeight, int rowHeight) {
    for (CTreeItem* d : displayed) {
        if (!d)
            continue;
        d->onScreen = 0;
        d->displayedSlot = -1;
    }
    displayed.clear();
    const int first = static_cast<int>(scrollPos);
    const int last = static_cast<int>(scrollPos + viewHeight / static_cast<double>(rowHeight));
    const int end = std::min(last, static_cast<int>(rowItems.size()) - 1);
    int y = static_cast<int>((static_cast<int>(scrollPos) - scrollPos) * rowHeight);
    for (int r = std::max(first, 0); r <= end; ++r) {
        CTreeItem* item = rowItems[static_cast<std::size_t>(r)];
        // A hole takes no space: y advances only for rows that are placed.
        if (!item || !item->shown)
            continue;
        item->onScreen = 1;
        item->y = y;
        y += rowHeight;
        // The slot lets Remove clear this entry without a search.
        item->displayedSlot = static_cast<long>(displayed.size());
        displayed.push_back(item);
    }
}
