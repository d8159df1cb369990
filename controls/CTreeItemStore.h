// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The items of one tree and their layout: the root, every live item in insertion order, the shown
// rows by row number, and the rows of the current view. Knows nothing of painting or input.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controls/CTreeItem.h"
#include "controls/CTreeItemSet.h"

class CTreeItemStore {
public:
    CTreeItemStore();
    ~CTreeItemStore();
    CTreeItemStore(const CTreeItemStore&) = delete;
    CTreeItemStore& operator=(const CTreeItemStore&) = delete;

    CTreeItem* Root() { return &root; }
    const CTreeItem* Root() const { return &root; }
    bool IsOwn(const CTreeItem* item) const { return item && item != &root && liveItems.Contains(item); }
    std::size_t Count() const { return liveItems.Size(); }

    // A new item, the last child of parent (the root when none), or just before the child before
    // when one is given, at the end of the all-items list; not laid out yet. None when parent is
    // not one of ours or before is not its child.
    CTreeItem* Insert(const QString& label, CTreeItem* parent, CTreeItem* before = nullptr);
    // Gives an inserted item its row without walking the whole tree when the layout allows it.
    void LayOutInserted(CTreeItem* item);
    // Numbers every shown row again.
    void LayOut();
    // Unlinks the item from its siblings and from every list, then frees it. Its children must
    // be gone.
    void Remove(CTreeItem* item);
    // Frees every item.
    void Clear();
    // The first child of an item is now its next sibling (the item is about to go).
    void SkipFirstChild(CTreeItem* item);

    // Pre-order successor whatever the expanded state; none at the end.
    CTreeItem* Next(CTreeItem* item) const;
    // Every live item in insertion order, with empty slots where items were deleted.
    const std::vector<CTreeItem*>& All() const { return allItems; }
    // The shown item at a row, or none.
    CTreeItem* AtRow(int row) const;
    int RowTotal() const { return rowTotal; }

    // The rows from the scroll position down to the bottom of the view, each with its y.
    void PlaceView(double scrollPos, int viewHeight, int rowHeight);
    // The rows of the view, top to bottom; deleted entries are empty slots.
    const std::vector<CTreeItem*>& Displayed() const { return displayed; }

private:
    bool AncestorsChangedSinceLayout(const CTreeItem* parent) const;
    void CompactIfSparse();
    void ForgetViewPlaces();

    CTreeItem root;
    std::vector<CTreeItem*> allItems;
    CTreeItemSet liveItems;
    // The shown items by row, as of the last layout; deleted items leave empty slots.
    std::vector<CTreeItem*> rowItems;
    std::vector<CTreeItem*> displayed;
    int rowTotal = 0;
    // Rows no longer match the items (a deletion without layout); an insertion then lays out in full.
    bool layoutDirty = false;
};
