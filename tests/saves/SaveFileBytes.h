// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bytes of made-up ".sav" files for the tests.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Files.h"

// A ".sav" file image: header with magic, version and names, then entry and data bytes.
inline std::vector<uint8_t> SaveBytes(std::string_view longName, std::string_view saveName = {},
                                      size_t sectors = 1, uint8_t fill = 0x5A,
                                      std::string_view version = std::string_view("\0\0\0\0", 4)) {
    std::vector<uint8_t> bytes(192 + 8192 * sectors, fill);
    std::fill(bytes.begin(), bytes.begin() + 128, 0);
    std::copy_n("KORALGC_SAVE", 12, bytes.begin());
    std::copy(version.begin(), version.end(), bytes.begin() + 12);
    std::copy(longName.begin(), longName.end(), bytes.begin() + 16);
    std::copy(saveName.begin(), saveName.end(), bytes.begin() + 72);
    for (size_t i = 0; i < 64; ++i) bytes[128 + i] = static_cast<uint8_t>(i);
    // The block count the data holds, as every whole save file declares it.
    bytes[128 + 56] = static_cast<uint8_t>(sectors);
    bytes[128 + 57] = static_cast<uint8_t>(sectors >> 8);
    return bytes;
}
