// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first 128 bytes of a ".sav" file: magic, version and the two description texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The directory entry as a ".sav" file holds it (file byte order); card/ converts to and from
// the card's byte order.
using SaveEntry = std::array<uint8_t, 64>;

inline constexpr size_t kSaveHeaderSize = 128;
inline constexpr size_t kSaveEntryOffset = 128;
inline constexpr size_t kSaveDataOffset = 192;
inline constexpr size_t kSaveNameField = 56;
inline constexpr size_t kSaveNameMaxBytes = 55;

struct SaveFileHeader {
    char magic[12];
    char version[4];
    char longName[kSaveNameField];
    char saveName[kSaveNameField];

    // A header with the magic, zero version bytes and the two names (cut to 55 bytes).
    static SaveFileHeader Make(std::string_view longName, std::string_view saveName);

    bool HasMagic() const;
    bool IsVersion0001() const;
    void SetVersion0001();

    // The texts up to the first NUL or the field's end, at most 55 characters.
    std::wstring LongName() const;
    std::wstring SaveName() const;

    // Reads a header from up to 128 bytes; missing bytes count as zero.
    static SaveFileHeader FromBytes(const uint8_t* bytes, size_t count);
};
static_assert(sizeof(SaveFileHeader) == kSaveHeaderSize);

inline constexpr char kSaveMagic[12] = {'K', 'O', 'R', 'A', 'L', 'G', 'C', '_', 'S', 'A', 'V', 'E'};
