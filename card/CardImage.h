// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one card image of the process and the state derived from it. The card file system is a
// set of free functions over it; every sector change goes through WriteSector.
#include <cstdint>

#include "card/CardLayout.h"

class BlockDevice;

enum : int32_t { IMAGE_ERR_DIRECTORY = -2, IMAGE_ERR_BAT = -3, IMAGE_ERR_CHAIN = -100 };

struct CardImageState {
    // Working copies of sectors 0 (header), 1 and 2 (directories), 3 and 4 (tables).
    uint8_t* system_sectors[5];
    uint32_t image_size;
    uint32_t dir_copy;  // 1 or 2; 0 when neither directory is sound
    uint32_t bat_copy;  // 3 or 4; 0 when neither table is sound
    uint32_t sector_size;
    uint32_t sector_count;
    uint32_t free_sectors;
    uint32_t file_count;
    uint32_t update_counter;  // only the low 16 bits are ever stored
    uint16_t search_start;
    uint16_t last_allocated;
    uint16_t encoding;
};

extern CardImageState currentImage;
extern uint8_t* pFlatImage;

// A buffer for a card of sectors sectors (the 8 MiB card unless told), allocated as OpenImage
// expects it (new[]). Its first filled bytes are left for the caller to fill at once (a file or
// the medium read into it); the rest is zero.
uint8_t* NewCardImage(size_t filled = 0, int32_t sectors = sector_count);

// Takes ownership of image (from new uint8_t[image_size]) and returns the number of files or
// IMAGE_ERR_DIRECTORY, IMAGE_ERR_BAT, or IMAGE_ERR_CHAIN - slot for the first broken chain.
// The image stays installed whatever the result. Null releases the current image.
// sectors is the card's size (IsCardSectorCount); 0 keeps the size of the open card when image is
// the open image again, and means the 8 MiB card otherwise.
int32_t OpenImage(uint8_t* image, int32_t sectors = 0);

// The open image's parsed files, free sectors (the table's count), sectors and sector size;
// -1 with no image open.
int32_t GetFileCount();
int32_t GetFreeSectors();
int32_t GetSectorCount();
int32_t GetSectorSize();

// 1 and the slot's entry (file byte order) for a parsed slot; 0 otherwise.
int32_t GetDirEntry(int32_t slot, CardDirEntry& entry);
// The parsed slot's entry in place, or null for a bad slot.
const CardDirEntry* GetParsedEntry(int32_t slot);
// The directory index of a parsed slot, or -1.
int32_t GetSlotDirIndex(int32_t slot);
// Rebuilds the parsed directory from a directory sector; returns the number of used entries.
int32_t ParseDirectory(const uint8_t* directory);
// -1 when the chains of slots first .. first + count - 1 are sound, else the first broken slot.
int32_t CheckChains(int32_t count, int32_t first);

// Stores a sector into the image and, with write-through on and a reader set, on the reader.
// 0 on success, -1 (after a message) on failure.
int32_t WriteSector(const uint8_t* data, int32_t sector);
// WriteSector of the working copies of sectors 1, 2, 3 and 4, in that order, all attempted.
bool WriteSystemSectors();
void SetWriteThrough(bool flag);
void SetReader(BlockDevice* reader);

// How many card sectors the medium behind the image holds: the whole card for an image of it, 1000
// (medium_sector_count) for the adapter's medium. Sectors at or above it are never allocated.
// Not changed by OpenImage; GetMediumSectors never answers more than the open card's sectors.
void SetMediumSectors(int32_t sectors);
int32_t GetMediumSectors();
// Free data sectors the medium holds (link 0 below GetMediumSectors()); -1 with no image.
int32_t GetUsableFreeSectors();
