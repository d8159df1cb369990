// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A minimal PNG encoder for the art the command line writes: 8-bit RGBA, no interlace, rows
// unfiltered, one zlib stream.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// The PNG file of width x height RGBA pixels (4 bytes each, rows top to bottom).
std::vector<uint8_t> EncodePng(int32_t width, int32_t height, std::span<const uint8_t> rgba);
