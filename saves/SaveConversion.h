// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the bytes of a converted ".sav" file are, apart from how they reach a disk: the head
// (header, entry, comment lines, icon), the source's bytes unchanged, then zero padding to whole
// sectors.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The game and maker code every converted save carries in its entry.
inline constexpr char kConvertedCodes[] = "D3GC69";

// The title: the file name in ANSI, at most 31 bytes.
std::string ConversionTitle(const std::filesystem::path& source);
// The zero bytes after the source's bytes; a whole sector, never 0, when the data already fill
// whole sectors.
uint64_t ConversionPadding(uint64_t sourceSize);
// The 2304 bytes that precede the source's bytes.
std::vector<uint8_t> ConvertedHead(std::string_view title, uint64_t sourceSize);
// The size of the whole converted file.
uint64_t ConvertedSize(uint64_t sourceSize);
// The blocks the converted save takes on a card.
uint64_t ConvertedBlocks(uint64_t sourceSize);
// The largest source whose converted save a card can hold (largest_card_data_sectors blocks).
uint64_t LargestConvertibleSize();

// The source's next bytes, at most `left` of them; empty when it has no more (it shrank or could
// not be read).
using ConversionSource = std::function<std::span<const uint8_t>(uint64_t left)>;
// Takes the converted file's bytes, in order; false stops the conversion.
using ConversionSink = std::function<bool(std::span<const uint8_t>)>;

// Produces the converted file of a source of sourceSize bytes through sink, pulling the source's
// bytes from source as they are needed, so that a source of any size converts in pieces. False
// when the source ended early or the sink refused.
bool WriteConverted(std::string_view title, uint64_t sourceSize, const ConversionSource& source,
                    const ConversionSink& sink);
