// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The multi-selection of one tree and its focus item: the selected items in the order they were
// added, without duplicates; removing one empties its slot.
#include <vector>

#include "controls/CTreeItem.h"

class CTreeItemStore;

class CTreeSelection {
public:
    explicit CTreeSelection(const CTreeItemStore& store) : store(store) {}

    // Every item unselected, the list empty; the focus item stays.
    void Clear();
    bool Add(CTreeItem* item);
    // Unselects the item; when it was the focus item, the first other entry takes the focus.
    void Deselect(CTreeItem* item);
    // Entries still marked selected.
    int Count() const;
    // From the end inserted first, forward in tree order, to the other end.
    int CollectRange(CTreeItem* from, CTreeItem* to, std::vector<CTreeItem*>& out) const;

    // An item about to be freed: its slot is emptied and it stops being the focus item.
    void Forget(CTreeItem* item);
    // Empties the list, keeping the entries' selected marks and the focus item.
    void Empty();
    // Empties the list and drops the focus item without touching the entries (they are gone).
    void DropAll();

    CTreeItem* Focus() const { return focusItem; }
    void SetFocus(CTreeItem* item) { focusItem = item; }
    const std::vector<CTreeItem*>& Entries() const { return entries; }

private:
    const CTreeItemStore& store;
    std::vector<CTreeItem*> entries;
    CTreeItem* focusItem = nullptr;
};
