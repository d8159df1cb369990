// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drop of saves onto a folder of ".gci" files (one of Dolphin's card folders, or a folder that
// already holds ".gci" saves), with all its questions asked before anything is written, as a drop
// onto the card has them.
#include <cstddef>
#include <filesystem>
#include <vector>

#include "saves/SaveFormat.h"

class FolderNode;

// One save of the drop to write, after its questions.
struct GciFolderWrite {
    size_t index = 0;  // of its file among the dropped ones
    SaveContents save;
    std::filesystem::path dest;
};

// The writes for the save files among paths (other files are left to the caller). A folder that
// stands for a card holds one file of each game code and file name, as a card does: a save it
// holds under any file name is replaced in that file after the card's question. Elsewhere a file
// of the name the copy gets is replaced after its own question. Two copies of one save in the
// drop ask which goes in. A drop that the folder's card cannot take is refused whole with the
// numbers, the saves it replaces counted as freeing their blocks. refused tells whether a file was
// left out with a message, or the whole drop. A file that is cardImage (the card image standing
// in for the card, if any) is never written: the save is refused with a message before its
// question.
std::vector<GciFolderWrite> PlanGciFolderDrop(const std::vector<std::filesystem::path>& paths,
                                              const FolderNode& folder, bool& refused,
                                              const std::filesystem::path& cardImage = {});
