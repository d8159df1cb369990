// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreeSelection.h"

#include "controls/CTreeItemStore.h"

// Keeps the selection as a list of item pointers where each listed item stores its own index in
// selectionSlot, so that adding skips duplicates and removing finds the entry without a search. A
// removed entry becomes null rather than being erased, since closing the gap would shift the
// indices held by later items; whoever walks the list has to skip nulls.
void CTreeSelection::Clear() {
    for (CTreeItem* item : store.All()) {
        if (!item)
            continue;
        item->selected = 0;
        item->selectionSlot = -1;
    }
    entries.clear();
}

bool CTreeSelection::Add(CTreeItem* item) {
    if (!store.IsOwn(item))
        return false;
    item->selected = 1;
    // A negative slot means not listed; adding a listed item again only sets its mark.
    if (item->selectionSlot < 0) {
        item->selectionSlot = static_cast<long>(entries.size());
        entries.push_back(item);
    }
    return true;
}

void CTreeSelection::Deselect(CTreeItem* item) {
    if (!store.IsOwn(item))
        return;
    item->selected = 0;
    if (focusItem == item)
        focusItem = nullptr;
    if (entries.size() == 1) {
        if (entries[0])
            entries[0]->selectionSlot = -1;
        entries.clear();
        return;
    }
    if (item->selectionSlot >= 0)
        entries[static_cast<std::size_t>(item->selectionSlot)] = nullptr;
    item->selectionSlot = -1;
    // Runs only when no focus item is left: with entries null, B, C the focus goes to B.
    for (std::size_t i = 0; !focusItem && i < entries.size(); ++i)
        if (entries[i])
            focusItem = entries[i];
}

int CTreeSelection::Count() const {
    int count = 0;
    for (const CTreeItem* item : entries)
        if (item && item->selected)
            ++count;
    return count;
}

int CTreeSelection::CollectRange(CTreeItem* from, CTreeItem* to, std::vector<CTreeItem*>& out) const {
    out.clear();
    if (!store.IsOwn(from) || !store.IsOwn(to))
        return 0;
    if (from == to) {
        out.push_back(from);
        return 1;
    }
    CTreeItem* start = from->itemSlot < to->itemSlot ? from : to;
    CTreeItem* end = start == from ? to : from;
    for (CTreeItem* item = start; item; item = store.Next(item)) {
        out.push_back(item);
        if (item == end)
            break;
    }
    return static_cast<int>(out.size());
}

// The item must still be readable, as its index comes from it. That index is not reset.
void CTreeSelection::Forget(CTreeItem* item) {
    if (item->selectionSlot >= 0)
        entries[static_cast<std::size_t>(item->selectionSlot)] = nullptr;
    if (focusItem == item)
        focusItem = nullptr;
}

void CTreeSelection::DropAll() {
    entries.clear();
    focusItem = nullptr;
}

// Slots are reset before the list goes: with an old index left behind, a later Add would take the
// item for listed and skip it.
void CTreeSelection::Empty() {
    for (CTreeItem* entry : entries)
        if (entry)
            entry->selectionSlot = -1;
    entries.clear();
}
