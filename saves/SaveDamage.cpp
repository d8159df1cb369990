// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveDamage.h"

#include "card/CardLayout.h"
#include "platform/ReadOnlyFile.h"

std::string SaveDamageText(const std::string& name, const SaveFileLayout& layout) {
    if (!layout.IsSave() || layout.Complete())
        return {};
    const uint32_t most = static_cast<uint32_t>(largest_card_data_sectors);
    if (layout.format == SaveFormat::Gcs) {
        if (layout.fileBytes < layout.dataOffset)
            return "the file " + name + " is damaged: it ends after " + std::to_string(layout.fileBytes) +
                   " bytes, inside the " + std::to_string(layout.dataOffset) +
                   " bytes of its header and entry";
        if (layout.strayBytes != 0)
            return "the file " + name + " is damaged: it ends " + std::to_string(layout.strayBytes) +
                   " bytes into block " + std::to_string(layout.heldBlocks + 1) +
                   ", and a \".gcs\" file holds whole blocks of 8192 bytes";
        return "the file " + name + " is damaged: it holds " + std::to_string(layout.heldBlocks) +
               " blocks, and a save has from 1 to " + std::to_string(most);
    }
    if (layout.declaredBlocks < 1 || layout.declaredBlocks > most)
        return "the file " + name + " is damaged: its header declares " +
               std::to_string(layout.declaredBlocks) + " blocks, and a save has from 1 to " +
               std::to_string(most);
    return "the file " + name + " is damaged: it holds " + std::to_string(layout.heldBlocks) + " of the " +
           std::to_string(layout.declaredBlocks) + " blocks its header declares";
}

std::string UnreadableFileText(const std::filesystem::path& path) {
    const std::string why = platform::WhyNotReadable(path);
    if (why.empty())
        return {};
    return "The file " + path.string() + " cannot be read: " + why + ". It was not copied.";
}
