// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies between buffers that do not overlap, in 64-byte pieces that the compiler moves with
// vector registers. The library's memcpy uses the string-move instruction for copies of a few
// KiB, and on some processors that runs at a third of its speed when the destination lies a few
// bytes past the source within a page, or when a copy's source was itself just copied in; a card's
// sectors go from buffer to buffer that way on every write and read. These moves take the same
// time wherever the buffers lie.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t length) {
    size_t done = 0;
    for (; done + 64 <= length; done += 64) __builtin_memcpy(to + done, from + done, 64);
    if (done < length)
        std::memcpy(to + done, from + done, length - done);
}
