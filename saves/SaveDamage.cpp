// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveDamage.h"

#include "card/CardLayout.h"
#include "platform/ReadOnlyFile.h"

namespace {
std::string Count(uint64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}
}  // namespace

// The checks run from the least usable file to the subtlest fault, and the first that matches
// gives the reason. The closing return names no condition because the earlier checks leave only an
// unused entry as the cause of an incomplete save.
std::string SaveDamageText(const std::string& name, const SaveFileLayout& layout) {
    if (!layout.IsSave() || layout.Complete())
        return {};
    const std::string damaged = "the file " + name + " is damaged: ";
    const uint32_t most = static_cast<uint32_t>(largest_card_data_sectors);
    // Widened before multiplying, so that a large declared count cannot wrap the byte total.
    const uint64_t declaredBytes = uint64_t(layout.declaredBlocks) * sector_size;
    // A ".sav" or ".gcs" cut inside its header or entry declares nothing to go by.
    if (layout.format != SaveFormat::Gci && layout.fileBytes < layout.dataOffset)
        return damaged + "it ends after " + std::to_string(layout.fileBytes) + " bytes, inside the " +
               std::to_string(layout.dataOffset) + " bytes of its header and entry";
    if (layout.format == SaveFormat::Gcs) {
        // With 20000 bytes after its header and entry, a ".gcs" holds 2 whole blocks and 3616
        // stray bytes, reported as ending 3616 bytes into block 3.
        if (layout.strayBytes != 0)
            return damaged + "it ends " + std::to_string(layout.strayBytes) + " bytes into block " +
                   std::to_string(layout.heldBlocks + 1) +
                   ", and a \".gcs\" file holds whole blocks of 8192 bytes";
        // The layout takes a ".gcs" count from the file size, not from the entry, so the text says
        // "holds" and not "declares".
        if (layout.heldBlocks < 1 || layout.heldBlocks > most)
            return damaged + "it holds " + std::to_string(layout.heldBlocks) +
                   " blocks, and a save has from 1 to " + std::to_string(most);
    } else if (layout.declaredBlocks < 1 || layout.declaredBlocks > most) {
        return damaged + "its header declares " + std::to_string(layout.declaredBlocks) +
               " blocks, and a save has from 1 to " + std::to_string(most);
    } else if (layout.heldBlocks < layout.declaredBlocks) {
        // Only whole blocks count as held: 20000 data bytes under a header declaring 3 blocks read
        // as "2 of the 3".
        return damaged + "it holds " + std::to_string(layout.heldBlocks) + " of the " +
               std::to_string(layout.declaredBlocks) + " blocks its header declares";
    } else if (layout.dataBytes > declaredBytes) {
        // Compared in bytes, since the held count rounds down and would hide an excess smaller
        // than a block: 24577 data bytes for 3 blocks are 1 byte too many.
        return damaged + "it holds " + Count(layout.dataBytes - declaredBytes, "byte") + " beyond the " +
               Count(layout.declaredBlocks, "block") + " its header declares";
    }
    return damaged + "its directory entry marks an unused entry (game code FF FF FF FF): on a card it " +
           "would be no save, and its blocks lost";
}

std::string UnreadableFileText(const std::filesystem::path& path) {
    const std::string why = platform::WhyNotReadable(path);
    if (why.empty())
        return {};
    return "The file " + path.string() + " cannot be read: " + why + ". It was not copied.";
}
