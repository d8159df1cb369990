// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card image and the state derived from it, owned together by a CardImage. The card file
// system is a set of free functions over the process's one open card (CurrentCard()); every
// sector change goes through WriteSector.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "card/CardLayout.h"

class BlockDevice;

// What opening an image found: it opens, or the first thing that keeps it from opening.
enum class OpenResult { Ok, BadDirectory, BadTable, BrokenChain };

struct OpenOutcome {
    OpenResult result = OpenResult::Ok;
    // The files the directory holds; 0 when neither directory or neither table is sound.
    int32_t files = 0;
    // With BrokenChain, the first slot whose chain is broken; -1 otherwise.
    int32_t brokenSlot = -1;

    bool Ok() const { return result == OpenResult::Ok; }
    bool operator==(const OpenOutcome&) const = default;
};

// The outcome for logs and messages: "3 files", "neither directory copy is sound", ...
std::string OpenOutcomeText(const OpenOutcome& outcome);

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

// A card image's bytes and what opening them found. The image stays installed whatever the
// parse found, so that rescue and repair can work on a card that does not open.
class CardImage {
public:
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    // Installs image, a card of sectors sectors (IsCardSectorCount; anything else means the
    // 8 MiB card), freeing the one open before, and parses it. Null closes (Ok, no files).
    OpenOutcome Open(std::unique_ptr<uint8_t[]> image, int32_t sectors = 0);
    // Parses the open image again at its size, after its bytes changed under the state; closed,
    // it stays closed (Ok, no files).
    OpenOutcome Reopen();
    void Close();
    // Closes the image and hands its bytes (View().size() of them, taken before) to the caller,
    // for the next card read to fill again; null when closed.
    std::unique_ptr<uint8_t[]> Release();

    bool IsOpen() const { return bytes_ != nullptr; }
    // The image's bytes (state_.image_size of them), null when closed.
    uint8_t* Bytes() { return bytes_.get(); }
    const uint8_t* Bytes() const { return bytes_.get(); }
    // The whole image, empty when closed.
    std::span<const uint8_t> View() const { return {bytes_.get(), bytes_ ? state_.image_size : 0u}; }
    CardImageState& State() { return state_; }
    const CardImageState& State() const { return state_; }

private:
    // Only CurrentCard()'s instance is made: the parsed directory and the reader settings are the
    // process's.
    constexpr CardImage() = default;
    friend union CardImageInstance;

    // Forgets what the last parse found.
    void Clear();
    // Installs image (null: none) and parses it at sectors (0: the 8 MiB card).
    OpenOutcome Install(std::unique_ptr<uint8_t[]> image, int32_t sectors);
    OpenOutcome Parse(int32_t sectors);

    std::unique_ptr<uint8_t[]> bytes_;
    // What state_.system_sectors point into.
    std::unique_ptr<uint8_t[]> workingCopies_;
    CardImageState state_{};
};

// The card the program has open: the one CardImage there is. The card file system (the free
// functions below and in CardFile, CardAllocation, CardCopies, CardTexts...) works on it, with the
// parsed directory and the reader settings kept beside it for the process. Handing a CardImage to
// every one of those functions would change each signature in card/ and at all their callers for
// nothing any of them does differently, so they reach it through here.
CardImage& CurrentCard();

// Shorthands for CurrentCard().Open, Reopen and Close.
OpenOutcome OpenImage(std::unique_ptr<uint8_t[]> image, int32_t sectors = 0);
OpenOutcome ReopenImage();
void CloseImage();

// A buffer for a card of sectors sectors (the 8 MiB card unless told). Its first filled bytes are
// left for the caller to fill at once (a file or the medium read into it); the rest is zero.
std::unique_ptr<uint8_t[]> NewCardImage(size_t filled = 0, int32_t sectors = sector_count);
// "524288, 1048576, ... 16777216 or 8192000": the sizes a card image file may have (a whole card
// of any size, or the adapter's medium).
std::string CardImageSizesText();
// The same from an earlier buffer of oldBytes bytes when it is the size the card needs (its
// bytes past filled zeroed again), else a NewCardImage. A buffer touched before costs no page
// faults when it is filled; a fresh one costs one every 4 KiB, which a read reporting its
// progress would wait on.
std::unique_ptr<uint8_t[]> RefilledCardImage(std::unique_ptr<uint8_t[]> old, size_t oldBytes, size_t filled,
                                             int32_t sectors = sector_count);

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
// WriteSector's second half: the sector onto the reader alone (0 when nothing is written through),
// the image left as it is, for a caller that puts the image in order itself.
int32_t WriteSectorThrough(const uint8_t* data, int32_t sector);
// The reader sectors are written through to; null with write-through off or no reader set.
BlockDevice* WriteThroughDevice();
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
