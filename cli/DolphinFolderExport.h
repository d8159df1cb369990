// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// export into one of Dolphin's card folders, as a drop onto that folder in the window writes it.
#include <cstdint>
#include <filesystem>
#include <vector>

class CardSource;
class FolderNode;

// Writes the saves of slots (of the open card) into folder as ".gci" files, through the window's
// plan: a save the folder holds under any file name is replaced in that file after the question,
// and saves its card cannot take are refused whole with the numbers, nothing written. name: the
// file name a single slot asked for, kept when it ends in ".gci"; otherwise (and with all)
// Dolphin's. Returns the command's exit status.
int ExportIntoDolphinFolder(const CardSource& source, const std::vector<int32_t>& slots,
                            const FolderNode& folder, const std::filesystem::path& name, bool all, bool yes);
