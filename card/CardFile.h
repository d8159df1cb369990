// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file operations on the opened card image. Files are named by their parsed slot index;
// every changed sector goes out through WriteSector, so the medium is up to date on return.
#include <cstdint>
#include <string>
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

inline constexpr size_t comment_line_size = 32;

// Slot of the first file with these codes (6 bytes) and this name (32 bytes), or -1. Both are
// compared as C strings of at most 6 and 32 characters.
int32_t FindCardFile(const uint8_t* gameMaker, const uint8_t* fileName);

// 1 and 32 filtered comment bytes of line 0 or 1; 0 for a bad slot. A line outside the file is
// all zero.
int32_t GetComment(int32_t slot, int32_t line, uint8_t* output);
// Both lines, each cut to 31 characters when it holds no NUL; 1, or 0 for a bad slot.
int32_t GetComments(int32_t slot, uint8_t* line1, uint8_t* line2);
// The comment filter applied to one byte.
uint8_t FilterCommentByte(uint8_t b);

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
// Formats the card with the identity template of encoding (1 Shift-JIS, else ANSI) and
// reopens the image. 1; 0 when there is no image to format.
int32_t FormatCard(uint16_t encoding);
// Rewrites the system file's first sector, when the current directory shows the system file
// there (a card formatted elsewhere may keep another file in sector 999). -1 on a failed write.
int32_t WriteSystemFileSector();

// The first free data sector from start on, wrapping to sector 5; -5 when none. Sectors the
// medium does not hold are never offered.
int32_t FindFreeSector(int32_t start);
// Links n free sectors into a chain in the current table; the first sector or -5.
int32_t AllocateChain(int32_t n);
// New counter, free count and last allocated sector into the current table, with checksums.
void UpdateBatHeader();
// An entry (file byte order) into the current directory at index dirIndex, with a new counter.
void StoreDirEntry(int32_t dirIndex, const CardDirEntry& entry);

// A text of the card (a comment line, a file name, a code) up to its first NUL, at most max
// bytes, as the browsers show it: in the ANSI code page.
std::wstring CardTextToWide(const uint8_t* bytes, size_t max);

// The name the card browser's extraction gives a save: the entry's file name (in the save's own
// code page), its game and maker code and ".sav", with every character of \/:*?<>| and the codes 1-31
// replaced by "_".
std::wstring ExtractedFileName(const CardDirEntry& entry);
