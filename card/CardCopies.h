// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The opened image's working copies of the directory and the table, for card/'s own operations
// (the add and delete transactions, allocation, formatting): which copy is current, handing out
// counters, switching to the other copy and writing a pair. Not for use outside card/.
#include <cstdint>

#include "card/CardLayout.h"

namespace card_copies {

// The store's fields an operation changes, so that a failed operation can go back to what the
// medium still shows. The counter is never taken back: a copy cut short on the medium may hold
// any counter handed out so far.
struct StoreState {
    uint32_t dir_copy;
    uint32_t bat_copy;
    uint32_t free_sectors;
    uint16_t search_start;
    uint16_t last_allocated;
};

StoreState SaveState();
// Puts the fields back and parses the directory that is current again.
void RestoreState(const StoreState& s);
// Parses the current directory again.
void Reparse();

uint8_t* Sector(uint32_t n);
uint8_t* CurrentDirectory();
uint8_t* CurrentTable();
// The other copy of a directory (1, 2) or a table (3, 4).
uint32_t OtherCopy(uint32_t copy);

// The current copy goes over the other one, which becomes current: the old current copy stays
// as it is, in memory and on the medium, until the new one is complete there.
void SwitchDirectory();
void SwitchTable();

uint16_t NextCounter();
// Renumbers the copies when count more counters would step over 0x7FFF (see CardCopies.cpp);
// false when a renumbering write failed.
bool MakeCounterRoom(uint32_t count);
// Writes both copies of a directory or a table, the changed current copy last; false when a
// write failed.
bool WriteCopyPair(uint32_t current);

// An image is open and has a sound directory and table.
bool ImageUsable();
// An image is open and slot is one of its parsed files.
bool ValidSlot(int32_t slot);
// The slot's entry in file byte order.
CardDirEntry SlotEntry(int32_t slot);
// Only for slots already checked with ValidSlot.
const CardDirEntry& ParsedEntry(int32_t slot);

}  // namespace card_copies
