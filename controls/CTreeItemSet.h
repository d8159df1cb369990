// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CTreeItem;

// Pointers to the live items, to tell one of them from any other pointer without reading through
// it: open addressing in one array, as a tree may hold a hundred thousand items.
class CTreeItemSet {
public:
    bool Contains(const CTreeItem* item) const;
    void Insert(const CTreeItem* item);
    void Erase(const CTreeItem* item);
    void Clear();
    std::size_t Size() const { return live; }

private:
    static constexpr std::uintptr_t kEmpty = 0;
    static constexpr std::uintptr_t kErased = 1;
    std::size_t SlotOf(std::uintptr_t key) const;
    void Rehash(std::size_t capacity);

    std::vector<std::uintptr_t> table;
    std::size_t live = 0;
    // Live and erased slots: the probes end only at an empty one.
    std::size_t used = 0;
};
