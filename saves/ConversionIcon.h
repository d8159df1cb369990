// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The icon every converted save carries: 32 x 32 RGB5A3 pixels, big-endian, in 4 x 4 tiles.
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kConversionIconSide = 32;
inline constexpr size_t kConversionIconSize = kConversionIconSide * kConversionIconSide * 2;

const std::array<uint8_t, kConversionIconSize>& ConversionIcon();

// The RGB5A3 value of pixel (x, y) of an icon in the card's tiled layout.
uint16_t IconPixel(const uint8_t* icon, int x, int y);
