// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asks the kernel to back a large buffer with 2 MiB pages where it lies on their boundaries. A
// card image is 8 MiB filled at once; in 4 KiB pages its first fill takes 2,048 page faults, which
// cost a command like list a third of its time.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

inline void PreferLargePages(void* data, size_t bytes) {
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const auto to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
    // Only a hint: where the kernel keeps to small pages, nothing changes.
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
