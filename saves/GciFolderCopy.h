// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copying a save into a folder of ".gci" files (one of Dolphin's card folders, or a folder that
// already holds ".gci" saves): written as a ".gci" under the name Dolphin gives it.
#include <filesystem>

class FolderNode;

enum class GciCopy { Written, Skipped, Failed };

// Writes the save of source (any save format) into folder as a ".gci" named by DolphinFileName.
// A file of that name is replaced only after the user says Yes; a folder that stands for a card
// refuses a save beyond its 127 files or its blocks with the card's messages. Failed after a
// message; the folder then holds what it held.
GciCopy CopySaveIntoGciFolder(const std::filesystem::path& source, const FolderNode& folder);
