// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card's own system file: it holds sectors 999-1023, so that nothing else is ever stored in
// the sectors the adapter's medium does not keep.
#include <array>
#include <cstdint>

#include "card/CardLayout.h"

inline constexpr int32_t SYSTEM_FILE_SECTOR = 999;
inline constexpr uint16_t SYSTEM_FILE_SECTORS = 25;
inline constexpr char SYSTEM_FILE_CODE[] = "D3GCXX";
inline constexpr char SYSTEM_FILE_NAME[] = "TORVELIN.SYS";

// 32 x 32 pixels, RGB5A3, big-endian, in 4 x 4-pixel tiles: a red prohibition sign with a white
// rim and a red exclamation mark on yellow and dark grey diagonal stripes.
extern const std::array<uint8_t, 2048> SYSTEM_ICON;

// The system file's directory entry in card byte order.
std::array<uint8_t, dir_entry_size> SystemFileCardEntry();
// The system file's first sector (sector 999).
void BuildSystemFileSector(uint8_t* sector);
// Whether an entry (file byte order) is the system file: it carries the system file's game and
// maker code. Such a file is never listed as a save, deleted or copied off the card.
bool IsSystemFileEntry(const CardDirEntry& entry);
// The slot of the file with the system file's codes and name in the opened image, or -1.
int32_t FindSystemFile();
