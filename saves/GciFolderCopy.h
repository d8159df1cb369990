// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copying a save into a folder of ".gci" files (one of Dolphin's card folders, or a folder that
// already holds ".gci" saves): written as a ".gci" under the name Dolphin gives it.
#include <filesystem>
#include <optional>

#include "saves/SaveFormat.h"

// The save of source (any save format), read whole to be written as a ".gci"; none after a
// message naming the file when it is damaged (as a ".gci" it would pass for a whole save of
// another size) or cannot be read.
std::optional<SaveContents> ReadSaveForGciFolder(const std::filesystem::path& source);
// Writes save into dest as a ".gci", replacing a file there; false after a message naming the
// file and the cause, the file then as it was.
bool WriteSaveIntoGciFolder(const SaveContents& save, const std::filesystem::path& dest);
