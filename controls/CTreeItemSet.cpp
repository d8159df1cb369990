// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreeItemSet.h"

namespace {
std::size_t Hash(std::uintptr_t key) {
    // The multiplication carries the bits that differ between items upwards; the shift brings
    // them back down to the bits the mask keeps.
    const std::uint64_t h = static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
}
}  // namespace

std::size_t CTreeItemSet::SlotOf(std::uintptr_t key) const {
    const std::size_t mask = table.size() - 1;
    std::size_t i = Hash(key) & mask;
    while (table[i] != key && table[i] != kEmpty) i = (i + 1) & mask;
    return i;
}

bool CTreeItemSet::Contains(const CTreeItem* item) const {
    const auto key = reinterpret_cast<std::uintptr_t>(item);
    return !table.empty() && key > kErased && table[SlotOf(key)] == key;
}

void CTreeItemSet::Rehash(std::size_t capacity) {
    std::vector<std::uintptr_t> old;
    old.swap(table);
    table.assign(capacity, kEmpty);
    used = live;
    const std::size_t mask = capacity - 1;
    for (std::uintptr_t key : old) {
        if (key <= kErased)
            continue;
        std::size_t i = Hash(key) & mask;
        while (table[i] != kEmpty) i = (i + 1) & mask;
        table[i] = key;
    }
}

void CTreeItemSet::Insert(const CTreeItem* item) {
    const auto key = reinterpret_cast<std::uintptr_t>(item);
    // At most half the slots in use, so that probes stay short.
    if (2 * (used + 1) > table.size()) {
        std::size_t capacity = 64;
        while (capacity < 4 * (live + 1)) capacity *= 2;
        Rehash(capacity);
    }
    // The first erased slot on the way is taken again, unless the item is there already.
    const std::size_t mask = table.size() - 1;
    std::size_t i = Hash(key) & mask;
    std::size_t reuse = table.size();
    for (; table[i] != kEmpty; i = (i + 1) & mask) {
        if (table[i] == key)
            return;
        if (table[i] == kErased && reuse == table.size())
            reuse = i;
    }
    if (reuse != table.size()) {
        i = reuse;
    } else {
        ++used;
    }
    table[i] = key;
    ++live;
}

void CTreeItemSet::Erase(const CTreeItem* item) {
    const auto key = reinterpret_cast<std::uintptr_t>(item);
    if (table.empty() || key <= kErased)
        return;
    const std::size_t i = SlotOf(key);
    if (table[i] != key)
        return;
    table[i] = kErased;
    --live;
}

void CTreeItemSet::Clear() {
    table.clear();
    table.shrink_to_fit();
    live = used = 0;
}
