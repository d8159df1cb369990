// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/MediumReach.h"

#include <algorithm>

#include "card/CardImage.h"

// Follows a card file's chain of blocks to find one past the medium's end, and words the refusal
// for such a save.
bool BeyondMedium(int32_t slot) {
    CardDirEntry e;
    if (!GetDirEntry(slot, e))
        return false;
    int32_t s = e.FirstSector();
    // The entry's block count bounds the walk, so a chain that loops still ends; a count of 0
    // still checks the first block.
    for (uint32_t k = 0; k < std::max<uint16_t>(e.SectorCount(), 1) && IsDataSector(s); ++k) {
        if (s >= GetMediumSectors())
            return true;
        s = GetLink(s);
    }
    return false;
}

std::wstring BeyondMediumText(const std::wstring& name) {
    return L"The save " + name + L" lies partly in blocks " + std::to_wstring(GetMediumSectors()) + L"-" +
           std::to_wstring(GetSectorCount() - 1) +
           L", which the card reader's medium does not hold: it cannot be copied off the card.";
}
