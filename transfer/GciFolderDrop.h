// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drop of saves onto a folder of ".gci" files (one of Dolphin's card folders, or a folder that
// already holds ".gci" saves), with all its questions asked before anything is written, as a drop
// onto the card has them. An export off the card into one of Dolphin's card folders goes by the
// same rules.
#include <cstddef>
#include <filesystem>
#include <vector>

#include "saves/SaveFormat.h"
#include "transfer/CardDropCheck.h"

class FolderNode;

// One save of the drop to write, after its questions.
struct GciFolderWrite {
    size_t index = 0;  // of its offer: its file among the dropped ones, its slot in an export
    SaveContents save;
    std::filesystem::path dest;
};

// One save offered to the folder, read whole.
struct GciFolderOffer {
    size_t index = 0;
    SaveContents save;
    SaveSummary summary;           // how the questions name it
    std::filesystem::path source;  // its file (or what stands for it) in the two-copies question
    // The file name it gets where the folder holds no namesake; empty: Dolphin's.
    std::filesystem::path name = {};
};

// The writes for the offers, in their order. A folder that stands for a card holds one file of
// each game code and file name, as a card does: a save it holds under any file name is replaced
// in that file after the card's question. Elsewhere a file of the name the copy gets is replaced
// after its own question. Two offers of one save ask which goes in. Offers that the folder's card
// cannot take are refused whole with the numbers, the saves they replace counted as freeing their
// blocks; refused is then set. from says where the offers come from, for the questions. A file
// that is cardImage (the card image standing in for the card, if any) is never written: the save
// is refused with a message before its question, and refused is set.
std::vector<GciFolderWrite> PlanGciFolderWrites(std::vector<GciFolderOffer> offers, const FolderNode& folder,
                                                bool& refused, ReplacedIn from = ReplacedIn::Folder,
                                                const std::filesystem::path& cardImage = {});
// The same for the save files among paths (other files are left to the caller); a damaged or
// unreadable one is left out after its message, and sets refused too.
std::vector<GciFolderWrite> PlanGciFolderDrop(const std::vector<std::filesystem::path>& paths,
                                              const FolderNode& folder, bool& refused,
                                              const std::filesystem::path& cardImage = {});
