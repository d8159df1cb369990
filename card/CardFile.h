// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file operations on the opened card image: finding and reading a file, and the add and
// delete transactions. Files are named by their parsed slot index; every changed sector goes out
// through WriteSector, so the medium is up to date on return.
#include <cstdint>
#include <vector>

#include "card/CardLayout.h"

enum : int32_t {
    CARD_ERR_DIR_FULL = -4,
    CARD_ERR_NO_SPACE = -5,
    CARD_ERR_DELETE = -10,
    CARD_ERR_BAD_SECTOR = -11,
    CARD_ERR_WRITE_DATA = -12,
    CARD_ERR_WRITE_SYSTEM = -13,
    CARD_ERR_KEEP = -14,
};

// Keeps a save that must leave the card before its replacement is on it, when the card has no
// room for both. Keep gets the old save as ReadCardFile gives it (its entry in file byte order,
// then its sectors in chain order) before it leaves the card; false stops the replace with
// CARD_ERR_KEEP and the saves unchanged. Release follows once the new save is on the card; after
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

// 64 + sectors * 8192, or -1 for a bad slot.
int32_t GetCardFileSize(int32_t slot);
// The entry (file byte order) then the sectors in chain order; the size, or -1.
int32_t ReadCardFile(int32_t slot, uint8_t* buffer);

// Adds a file (entry in file byte order, data of length bytes, the last sector zero-filled),
// replacing a namesake. The new file count, or a CARD_ERR_ code: CARD_ERR_BAD_SECTOR (no usable
// image, no data, or an allocation the table refused), CARD_ERR_NO_SPACE, CARD_ERR_DIR_FULL,
// CARD_ERR_KEEP (the keeper could not keep the namesake that had to go first), CARD_ERR_DELETE
// (that namesake could not be deleted), CARD_ERR_WRITE_DATA or CARD_ERR_WRITE_SYSTEM (a write
// failed; the image store then shows what the medium holds). When the card has no room for the
// file beside its namesake, the namesake goes first: keeper, when given, keeps a copy of it.
int32_t AddCardFile(const CardDirEntry& entry, const uint8_t* data, uint32_t length,
                    ReplacedSaveKeeper* keeper = nullptr);
// True when the file was removed and every chain of the new directory is sound.
bool DeleteCardFile(int32_t slot);
