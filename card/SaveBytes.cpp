// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/SaveBytes.h"

#include <algorithm>
#include <cstring>

#include "card/CardImage.h"

// Presents a save's bytes as one run of offsets over spans that point into memory held elsewhere,
// so the buffer or card image must outlive the object. Two factories fill the span list and keep
// the total size in step with it. Both readers check a request against that total, then walk the
// list, taking the length of each span they pass off the offset.
SaveBytes SaveBytes::Contiguous(std::span<const uint8_t> data) {
    SaveBytes out;
    out.pieces.push_back(data);
    out.size = static_cast<uint32_t>(data.size());
    return out;
}

SaveBytes SaveBytes::OnCard(const CardDirEntry& entry) {
    SaveBytes out;
    const uint8_t* image = CurrentCard().Bytes();
    if (!image)
        return out;
    int32_t sector = entry.FirstSector();
    // Counting k ends the walk even when the links form a loop, and a link is checked before it
    // becomes an image offset.
    for (uint32_t k = 0; k < entry.SectorCount() && IsDataSector(sector); ++k) {
        out.pieces.emplace_back(image + static_cast<size_t>(sector) * sector_size, sector_size);
        out.size += sector_size;
        sector = GetLink(sector);
    }
    return out;
}

bool SaveBytes::Read(uint32_t offset, uint32_t length, uint8_t* out) const {
    // Testing against size - offset avoids the wrap of a sum: offset 0xFFFFFFF0 plus length 0x20
    // would come out as 0x10.
    if (offset > size || length > size - offset)
        return false;
    for (const auto& piece : pieces) {
        if (length == 0)
            break;
        if (offset >= piece.size()) {
            offset -= static_cast<uint32_t>(piece.size());
            continue;
        }
        uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(piece.size()) - offset);
        std::memcpy(out, piece.data() + offset, n);
        out += n;
        length -= n;
        offset = 0;
    }
    return true;
}

const uint8_t* SaveBytes::InPlace(uint32_t offset, uint32_t length) const {
    if (offset > size || length > size - offset)
        return nullptr;
    for (const auto& piece : pieces) {
        if (offset < piece.size())
            return length <= piece.size() - offset ? piece.data() + offset : nullptr;
        offset -= static_cast<uint32_t>(piece.size());
    }
    // Reached when offset equals size, so a zero length there gives nullptr although Read accepts
    // it.
    return nullptr;
}
