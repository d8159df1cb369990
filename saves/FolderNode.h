// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One folder of the PC database: a removable volume's root or the Saves folder, with its saves.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "platform/FolderFingerprint.h"
#include "saves/DbNode.h"
#include "saves/SaveNode.h"

class FolderNode : public DbNode {
public:
    FolderNode() : DbNode(KIND_FOLDER) {}

    // Appends save unless one of the same name (compared without regard to case) is present; a
    // save with an empty name is always added. Returns whether it was added.
    bool AddSave(std::unique_ptr<SaveNode> save);
    void ClearSaves();
    // Free bytes on the volume of root; 0 when the query fails.
    uint64_t GetFreeSpace() const;

    // The format a save copied off the card is written in here: ".gci" in a folder that stands for
    // a card (Dolphin's) or holds ".gci" saves, else ".sav".
    SaveFormat FormatForNewSaves() const;
    // A folder that stands for a card holds as many saves as a card's directory.
    static constexpr size_t kCardFiles = dir_entry_count;
    // The blocks its listed saves take on a card.
    uint64_t UsedBlocks() const;
    // The listed save that is the same card file as entry (game and maker code, file name),
    // whatever its file is named; null when none is.
    const SaveNode* NamesakeOf(const SaveEntry& entry) const;
    // The blocks of its card a folder that stands for one has left; 0 for any other folder.
    uint32_t FreeCardBlocks() const;

    // name (from DbNode) is the folder's path with a trailing '/', as text; path is the same
    // folder as the file system names it, which need not be valid UTF-8.
    std::filesystem::path path;
    std::vector<std::unique_ptr<SaveNode>> saves;
    std::wstring label;
    // The mount point of the folder's volume.
    std::filesystem::path root;
    bool isDrive = true;
    // Why the last scan could not read the folder (the system's text); empty when it could.
    std::string readError;
    // What the folder held when its saves were last scanned (every entry, save or not).
    platform::FolderFingerprint listed;
    // Blocks of the card the folder stands for (a Dolphin card folder); 0 for any other folder.
    uint32_t cardBlocks = 0;
};
