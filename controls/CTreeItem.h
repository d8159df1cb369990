// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One node of a CSkinTreeCtrl. Only the tree creates and frees items; the fields below are the
// item's public record, the rest is the tree's own bookkeeping.
#include <QString>
#include <cstddef>
#include <cstdint>

class CSkinTreeCtrl;
class CTreeItemStore;
class CTreeSelection;
class CTreeAccessible;

class CTreeItem {
public:
    CTreeItem* parent = nullptr;
    CTreeItem* prevSibling = nullptr;
    CTreeItem* nextSibling = nullptr;
    CTreeItem* firstChild = nullptr;
    // The root item of the tree the item belongs to.
    CTreeItem* owner = nullptr;
    int expanded = 0;
    QString label;
    // Position among all shown rows, -1 while an ancestor is collapsed.
    int row = -1;
    // Top of the row in client pixels, assigned whenever the shown rows are placed.
    int y = 0;
    int depth = 0;
    int onScreen = 0;
    int shown = 0;
    unsigned char selected = 0;
    // Whatever the inserter keeps with the row (a browser: the node it shows); the tree never
    // reads it.
    void* data = nullptr;
    // With data, as the inserter chooses (a browser: which node it was, as the address alone may
    // be reused); the tree never reads it.
    uint64_t tag = 0;

    CTreeItem(const CTreeItem&) = delete;
    CTreeItem& operator=(const CTreeItem&) = delete;

private:
    friend class CSkinTreeCtrl;
    friend class CTreeItemStore;
    friend class CTreeSelection;
    friend class CTreeAccessible;
    class CTreeItemStore;
    class CTreeSelection;
    CTreeItem() = default;

    // Appending a child must not walk the siblings.
    CTreeItem* lastChild = nullptr;
    // Slots in the all-items and selection lists; -1 when not in the selection list.
    std::size_t itemSlot = 0;
    long selectionSlot = -1;
    long displayedSlot = -1;
    // The expanded flag as the last layout saw it: an item inserted below a flag changed since
    // then needs a full layout.
    int laidOutExpanded = 0;
    // The deletion pass that last offered the item to the DeleteItem hook.
    unsigned offeredInPass = 0;
    // The item's interface for assistive technology once asked for, else 0.
    unsigned accessibleId = 0;
};
