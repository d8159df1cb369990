// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file operations on the opened card image: finding and reading a file, and the add and
// delete transactions. Files are named by their parsed slot index; every changed sector goes out
// through WriteSector, so the medium is up to date on return.
#include <cstdint>
#include <vector>

#include "card/CardLayout.h"

// What an add came to. The values are the codes the add has always reported.
enum class AddResult : int32_t {
    Added = 0,
    DirFull = -4,
    NoSpace = -5,
    Delete = -10,
    BadSector = -11,
    WriteData = -12,
    WriteSystem = -13,
    Keep = -14,
    SystemFile = -15,
};
// The name of the result, for logs and messages ("Added", "DirFull", ...).
const char* AddResultName(AddResult result);

// Keeps a save that must leave the card before its replacement is on it, when the card has no
// room for both. Keep gets the old save as ReadCardFile gives it (its entry in file byte order,
// then its sectors in chain order) before it leaves the card; false stops the replace with
// AddResult::Keep and the saves unchanged. Release follows once the new save is on the card; after
// a failed write the copy stays, so that the old save can be put back.
class ReplacedSaveKeeper {
public:
    virtual ~ReplacedSaveKeeper() = default;
    virtual bool Keep(const CardDirEntry& entry, const std::vector<uint8_t>& file) = 0;
    virtual void Release(const CardDirEntry& entry) = 0;
};

// Slot of the first file with these codes (6 bytes) and this name (32 bytes), or -1. Both are
// compared as C strings of at most 6 and 32 characters.
int32_t FindCardFile(const uint8_t* gameMaker, const uint8_t* fileName);
// Whether two entries (either byte order) name the same card file, as FindCardFile compares
// them: a card, and a folder that stands for one, holds one file of each.
bool SameCardFile(const uint8_t* entryA, const uint8_t* entryB);

// 64 + sectors * 8192, or -1 for a bad slot.
int32_t GetCardFileSize(int32_t slot);
// The entry (file byte order) then the sectors in chain order; the size, or -1.
int32_t ReadCardFile(int32_t slot, uint8_t* buffer);

// Adds a file (entry in file byte order, data of length bytes, the last sector zero-filled),
// replacing a namesake. Added (GetFileCount() then counts the new file), or why not: BadSector
// (no usable image, no data, or an allocation the table refused), NoSpace, DirFull, Keep (the
// keeper could not keep the namesake that had to go first), Delete (that namesake could not be
// deleted), WriteData or WriteSystem (a write failed; the image store then shows what the medium
// holds), SystemFile (the entry is a card's system file: never added, as nothing could delete it
// and a second one would not lie in the sectors the format keeps for it). When the card has no
// room for the file beside its namesake, the namesake goes first: keeper, when given, keeps a
// copy of it.
AddResult AddCardFile(const CardDirEntry& entry, const uint8_t* data, uint32_t length,
                      ReplacedSaveKeeper* keeper = nullptr);
// True when the file was removed and every chain of the new directory is sound.
bool DeleteCardFile(int32_t slot);
