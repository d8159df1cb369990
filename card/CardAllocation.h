// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a file goes on the opened card: free sectors, chains in the current table, the table's
// header and entries in the current directory.
#include <cstdint>

#include "card/CardLayout.h"

// What FindFreeSector and AllocateChain give when the medium has no free sector left.
inline constexpr int32_t no_free_sector = -5;

// The first free data sector from start on, wrapping to sector 5; no_free_sector when none. Sectors the
// medium does not hold are never offered.
int32_t FindFreeSector(int32_t start);
// Links n free sectors into a chain in the current table; the first sector or no_free_sector.
int32_t AllocateChain(int32_t n);
// Frees a file's chain in the current table and counts the sectors freed.
void FreeChain(const CardDirEntry& entry);
// Sectors of a file's chain the medium holds (what deleting it would make usable).
int32_t SectorsOnMedium(const CardDirEntry& entry);
// What an add may use: the table's free count, but never sectors the medium does not hold.
int32_t AvailableSectors();
// New counter, free count and last allocated sector into the current table, with checksums.
void UpdateBatHeader();

// The index of the first empty entry of the current directory, or -1.
int32_t FirstEmptyEntry();
// An entry (file byte order) into the current directory at index dirIndex, with a new counter.
void StoreDirEntry(int32_t dirIndex, const CardDirEntry& entry);
