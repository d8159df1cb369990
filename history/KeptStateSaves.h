// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The saves inside a kept card state, read from its bytes alone: the image store and the card
// the program has open are not touched. Only whole saves are offered; a save whose chain the
// rescue analysis finds damaged stays in the state, to be restored with the whole card.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "card/CardLayout.h"

struct KeptSave {
    int32_t dirIndex = 0;
    CardDirEntry entry;  // file byte order
    uint16_t blocks = 0;
};

// The intact saves of a whole card image, in directory order, the system file left out.
std::vector<KeptSave> KeptStateSaves(std::span<const uint8_t> image);
// The save's blocks in chain order, as the card gives a file's data; empty when the save at
// save.dirIndex is not intact in image (the state changed since it was listed).
std::vector<uint8_t> KeptSaveData(std::span<const uint8_t> image, const KeptSave& save);
// The save's two comment lines from its data (as KeptSaveData gives it), as a ".sav" made from
// the card stores them: through the card browser's filter, each up to its NUL, at most 31 bytes.
std::pair<std::string, std::string> KeptSaveLines(const KeptSave& save, std::span<const uint8_t> data);
