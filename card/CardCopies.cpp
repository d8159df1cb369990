// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardCopies.h"

#include <cstring>

#include "card/CardImage.h"
#include "card/CardSectors.h"
#include "platform/DebugLog.h"

namespace card_copies {

StoreState SaveState() {
    const CardImageState& card = CurrentCard().State();
    return {card.dir_copy, card.bat_copy, card.free_sectors, card.search_start, card.last_allocated};
}

uint8_t* Sector(uint32_t n) {
    return CurrentCard().State().system_sectors[n];
}
uint8_t* CurrentDirectory() {
    return Sector(CurrentCard().State().dir_copy);
}
uint8_t* CurrentTable() {
    return Sector(CurrentCard().State().bat_copy);
}

void Reparse() {
    CurrentCard().State().file_count = static_cast<uint32_t>(ParseDirectory(CurrentDirectory()));
}

void RestoreState(const StoreState& s) {
    CardImageState& card = CurrentCard().State();
    card.dir_copy = s.dir_copy;
    card.bat_copy = s.bat_copy;
    card.free_sectors = s.free_sectors;
    card.search_start = s.search_start;
    card.last_allocated = s.last_allocated;
    Reparse();
}

uint32_t OtherCopy(uint32_t copy) {
    switch (copy) {
        case DIR_A_SECTOR:
            return DIR_B_SECTOR;
        case DIR_B_SECTOR:
            return DIR_A_SECTOR;
        case BAT_A_SECTOR:
            return BAT_B_SECTOR;
        default:
            return BAT_A_SECTOR;
    }
}

void SwitchDirectory() {
    CardImageState& card = CurrentCard().State();
    uint32_t other = OtherCopy(card.dir_copy);
    std::memcpy(Sector(other), CurrentDirectory(), sector_size);
    card.dir_copy = other;
}

void SwitchTable() {
    CardImageState& card = CurrentCard().State();
    uint32_t other = OtherCopy(card.bat_copy);
    std::memcpy(Sector(other), CurrentTable(), sector_size);
    card.bat_copy = other;
}

uint16_t NextCounter() {
    return static_cast<uint16_t>(++CurrentCard().State().update_counter);
}

namespace {
void SetCopyCounter(uint32_t copy, uint16_t counter) {
    uint8_t* s = Sector(copy);
    if (copy <= DIR_B_SECTOR) {
        DirectoryView(s).SetCounter(counter);
        DirectoryView(s).StoreChecksum();
    } else {
        TableView(s).SetCounter(counter);
        TableView(s).StoreChecksum();
    }
}

// Gives both copies of the directory and of the table small counters, keeping their contents
// and which copy is current: first the other copy becomes the current one with counter base
// (under both rules the current copy, near 0x7FFF, stays the newer), then the current copy gets
// base + 1. A cut at any block leaves two copies of the same contents or one sound copy of them.
bool RenumberCopies() {
    CardImageState& card = CurrentCard().State();
    uint16_t base = 0;
    for (uint32_t current : {card.dir_copy, card.bat_copy}) {
        uint32_t other = OtherCopy(current);
        std::memcpy(Sector(other), Sector(current), sector_size);
        SetCopyCounter(other, base);
        if (WriteSector(Sector(other), static_cast<int32_t>(other)) != 0)
            return false;
        SetCopyCounter(current, static_cast<uint16_t>(base + 1));
        if (WriteSector(Sector(current), static_cast<int32_t>(current)) != 0)
            return false;
        base = static_cast<uint16_t>(base + 2);
    }
    card.update_counter = static_cast<uint16_t>(base - 1);
    return true;
}
}  // namespace

// The console and other card tools take the copy with the larger counter read as a signed 16-bit
// number; we take the one ahead by serial-number arithmetic. The two agree as long as a counter
// never steps from 0x7FFF to 0x8000; the wrap from 0xFFFF to 0 is the same under both. Before an
// operation that hands out up to count counters, the copies are renumbered when those counters
// would step over 0x7FFF. A card whose copies sit on either side of it (written so by another
// tool) reads alike under both rules again once each pair has been written.
bool MakeCounterRoom(uint32_t count) {
    auto counter = static_cast<uint16_t>(CurrentCard().State().update_counter);
    if (counter >= 0x8000 || counter + count < 0x8000)
        return true;
    TORVELIN_LOG("card: renumbering the copies' counters at 0x%04x", counter);
    return RenumberCopies();
}

// The copy that kept its bytes first, the changed current copy last, so the medium moves on to
// the new state only with that one complete write.
bool WriteCopyPair(uint32_t current) {
    uint32_t other = OtherCopy(current);
    return WriteSector(Sector(other), static_cast<int32_t>(other)) == 0 &&
           WriteSector(Sector(current), static_cast<int32_t>(current)) == 0;
}

bool ImageUsable() {
    const CardImage& card = CurrentCard();
    return card.IsOpen() && card.State().dir_copy != 0 && card.State().bat_copy != 0;
}

bool ValidSlot(int32_t slot) {
    const CardImage& card = CurrentCard();
    return card.IsOpen() && slot >= 0 && slot < static_cast<int32_t>(card.State().file_count);
}

CardDirEntry SlotEntry(int32_t slot) {
    CardDirEntry e;
    GetDirEntry(slot, e);
    return e;
}

const CardDirEntry& ParsedEntry(int32_t slot) {
    return *GetParsedEntry(slot);
}

}  // namespace card_copies
