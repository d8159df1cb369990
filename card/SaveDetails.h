// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a save's directory entry says about it beyond its name: region, date, permissions.
#include <cstdint>
#include <string>

#include "card/CardLayout.h"

// The permission bits of the entry's permissions byte.
inline constexpr uint8_t PERMISSION_PUBLIC = 0x04;
inline constexpr uint8_t PERMISSION_NO_COPY = 0x08;
inline constexpr uint8_t PERMISSION_NO_MOVE = 0x10;

// The region a game code's fourth character names ("Japan", "USA", "Europe", ...), or "unknown".
const char* RegionName(char letter);
inline char RegionLetter(const CardDirEntry& entry) {
    return static_cast<char>(entry.bytes[CardDirEntry::GAME_CODE + 3]);
}

// The modification time: seconds since 2000-01-01 00:00 UTC.
uint32_t ModificationTime(const CardDirEntry& entry);
// Seconds since 2000-01-01 as ISO 8601 in UTC: "2004-03-01T12:00:05Z".
std::string IsoDate(uint32_t secondsSince2000);
// The same, for people: "2004-03-01 12:00 UTC".
std::string ReadableDate(uint32_t secondsSince2000);

uint8_t Permissions(const CardDirEntry& entry);
// "public", "no copy", "no move" joined with ", "; "none" without any.
std::string PermissionsText(uint8_t permissions);
