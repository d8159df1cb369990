// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A save file's banner and icons, whatever format the file is in (".sav", ".gci", ".gcs"): only
// the entry and the bytes up to the end of the art are read.
#include <filesystem>
#include <optional>

#include "card/CardLayout.h"
#include "card/SaveArt.h"

struct SaveFileArt {
    CardDirEntry entry;  // file byte order
    // The whole blocks of data the file holds, a short last one counted.
    uint32_t blocks = 0;
    SaveArt art;
};

// None when the file is no save or cannot be read; art.problem says when the art is damaged.
std::optional<SaveFileArt> ReadSaveFileArt(const std::filesystem::path& path);
