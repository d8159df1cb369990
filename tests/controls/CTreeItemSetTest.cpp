// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "controls/CTreeItem.h"
#include "controls/CTreeItemSet.h"

namespace {
// Pointers the set only compares, never reads through.
const CTreeItem* At(std::uintptr_t address) {
    return reinterpret_cast<const CTreeItem*>(address);
}
}  // namespace

// Items come and go by the thousand; what was erased is gone, what is left stays, and erased
// places are taken again without losing any item behind them.
TEST(CTreeItemSet, KeepsExactlyTheLiveItems) {
    CTreeItemSet set;
    constexpr std::uintptr_t kBase = 0x7f0000001000;
    constexpr std::uintptr_t kStride = 160;
    constexpr int kItems = 20000;
    for (int i = 0; i < kItems; ++i) set.Insert(At(kBase + kStride * i));
    set.Insert(At(kBase));  // twice is once
    EXPECT_EQ(set.Size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; i += 2) set.Erase(At(kBase + kStride * i));
    set.Erase(At(kBase));  // not there any more
    EXPECT_EQ(set.Size(), static_cast<size_t>(kItems / 2));
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(set.Contains(At(kBase + kStride * i)), i % 2 == 1) << i;
    // New items after the erasures, some at the erased places.
    for (int i = 0; i < kItems; i += 4) set.Insert(At(kBase + kStride * i));
    for (int i = 0; i < kItems; ++i) set.Insert(At(kBase + kStride * (kItems + i)));
    for (int i = 0; i < 2 * kItems; ++i) {
        const bool live = i >= kItems || i % 2 == 1 || i % 4 == 0;
        ASSERT_EQ(set.Contains(At(kBase + kStride * i)), live) << i;
    }
    EXPECT_FALSE(set.Contains(nullptr));
    set.Clear();
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains(At(kBase + kStride)));
}
