// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A save's data, read by offset whether it lies in one piece or in sectors scattered over the card.
#include <cstdint>
#include <span>
#include <vector>

#include "card/CardLayout.h"

// The save's data as a list of sectors in chain order.
class SaveBytes {
public:
    // Data that lies in one piece (a ".sav" file after its entry, a ".gci" after its entry).
    static SaveBytes Contiguous(std::span<const uint8_t> data);
    // The sectors of a file on the open card image, following its chain; stops at a broken link.
    static SaveBytes OnCard(const CardDirEntry& entry);

    uint32_t Size() const { return size; }
    // Copies length bytes from offset into out; false (out untouched) when they are not all there.
    bool Read(uint32_t offset, uint32_t length, uint8_t* out) const;
    // The bytes themselves when they all lie in one piece; nullptr otherwise.
    const uint8_t* InPlace(uint32_t offset, uint32_t length) const;

private:
    std::vector<std::span<const uint8_t>> pieces;
    uint32_t size = 0;
};
