// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveArtFile.h"

#include <algorithm>
#include <vector>

#include "saves/SaveFileProbe.h"
#include "saves/SaveFormat.h"

std::optional<SaveFileArt> ReadSaveFileArt(const std::filesystem::path& path) {
    SaveFileProbe file(path);
    const SaveFileLayout& layout = file.Layout();
    if (!file.IsSave() || file.Head().size() < layout.entryOffset + dir_entry_size)
        return std::nullopt;
    SaveFileArt out;
    std::copy(file.Entry().begin(), file.Entry().end(), out.entry.bytes.begin());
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
