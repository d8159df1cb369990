// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveArtFile.h"

#include <algorithm>
#include <vector>

#include "platform/ReadOnlyFile.h"
#include "saves/SaveFormat.h"

std::optional<SaveFileArt> ReadSaveFileArt(const std::filesystem::path& path) {
    savefile::ReadOnlyFile file(path);
    int64_t size = file.Size();
    if (size < 0)
        return std::nullopt;
    uint8_t head[kSaveProbeBytes] = {};
    size_t got = file.ReadAt(0, head);
    SaveFileLayout layout =
        DetectSaveFormat(std::span<const uint8_t>(head, got), static_cast<uint64_t>(size));
    if (!layout.IsSave() || got < layout.entryOffset + dir_entry_size)
        return std::nullopt;
    std::optional<SaveEntry> entry = EntryFromHead(layout, std::span<const uint8_t>(head, got));
    if (!entry)
        return std::nullopt;
    SaveFileArt out;
    std::copy(entry->begin(), entry->end(), out.entry.bytes.begin());
    out.blocks = static_cast<uint32_t>((layout.dataBytes + sector_size - 1) / sector_size);
    SaveArtLayout art = SaveArtLayout::FromEntry(out.entry);
    if (!art.hasImage)
        return out;
    // The data up to the end of the art, or as much of it as the file holds.
    std::vector<uint8_t> data(static_cast<size_t>(std::min<uint64_t>(art.end, layout.dataBytes)));
    data.resize(file.ReadAt(layout.dataOffset, data));
    out.art = DecodeSaveArt(art, SaveBytes::Contiguous(data));
    return out;
}
