// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/ConversionIcon.h"

namespace {

// Opaque RGB5A3: top bit set, then five bits each of red, green and blue (from 8-bit values).
constexpr uint16_t Opaque(int r, int g, int b) {
    // The shifts drop the low three bits of each channel: (40, 44, 56) becomes 5, 5, 7 and packs
    // to 0x94A7.
    return static_cast<uint16_t>(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

constexpr uint16_t kBackground = Opaque(40, 44, 56);
constexpr uint16_t kKeyLight = Opaque(200, 200, 205);
constexpr uint16_t kKeyFace = Opaque(150, 150, 158);
constexpr uint16_t kKeyShadow = Opaque(88, 88, 96);
constexpr uint16_t kDigit = Opaque(255, 255, 255);
constexpr uint16_t kEdge = Opaque(128, 40, 168);

// Keys of 9 x 9 pixels at 1, 11 and 21 in both directions; the last row and column are the edge.
constexpr int kKeySide = 9;
constexpr int kKeyPitch = 10;
constexpr int kKeyStart = 1;

// The digits, row by row: 0 0 1 / 0 1 1 / 1 0 0.
constexpr int kKeyDigits[3][3] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}};

// 3 x 5 glyphs, one string per row.
constexpr const char* kGlyphs[2][5] = {
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
};

uint16_t KeyPixel(int digit, int kx, int ky) {
    // Centres the glyph on the 9 x 9 key, in columns 3 to 5 and rows 2 to 6.
    int gx = kx - 3, gy = ky - 2;
    if (gx >= 0 && gx < 3 && gy >= 0 && gy < 5 && kGlyphs[digit][gy][gx] == '#')
        return kDigit;
    // Tested before the shadow, so the top right and bottom left corners come out light.
    if (kx == 0 || ky == 0)
        return kKeyLight;
    if (kx == kKeySide - 1 || ky == kKeySide - 1)
        return kKeyShadow;
    return kKeyFace;
}

uint16_t PicturePixel(int x, int y) {
    if (x == kConversionIconSide - 1 || y == kConversionIconSide - 1)
        return kEdge;
    // At x = 12 this gives key 1, column 1; at x = 10 it gives key 0, column 9, which is the gap
    // between keys.
    int cx = (x - kKeyStart) / kKeyPitch, kx = (x - kKeyStart) % kKeyPitch;
    int cy = (y - kKeyStart) / kKeyPitch, ky = (y - kKeyStart) % kKeyPitch;
    // The test against kKeyStart is needed because division truncates towards zero: x = 0 would
    // give cx = 0 with kx = -1.
    if (x < kKeyStart || y < kKeyStart || cx > 2 || cy > 2 || kx >= kKeySide || ky >= kKeySide)
        return kBackground;
    return KeyPixel(kKeyDigits[cy][cx], kx, ky);
}

size_t TiledOffset(int x, int y) {
    // Pixels are stored in 4 x 4 tiles, two bytes each: (5, 2) lies in tile 1 at pixel 9, so its
    // offset is (16 + 9) * 2 = 50.
    int tile = (y / 4) * (kConversionIconSide / 4) + x / 4;
    return static_cast<size_t>((tile * 16 + (y % 4) * 4 + x % 4) * 2);
}

std::array<uint8_t, kConversionIconSize> DrawIcon() {
    std::array<uint8_t, kConversionIconSize> icon{};
    for (int y = 0; y < kConversionIconSide; ++y) {
        for (int x = 0; x < kConversionIconSide; ++x) {
            uint16_t p = PicturePixel(x, y);
            size_t at = TiledOffset(x, y);
            // High byte first, the order in which IconPixel puts the value back together.
            icon[at] = static_cast<uint8_t>(p >> 8);
            icon[at + 1] = static_cast<uint8_t>(p);
        }
    }
    return icon;
}

}  // namespace

const std::array<uint8_t, kConversionIconSize>& ConversionIcon() {
    // Drawn on the first call only; later calls return the same array, which lives until the
    // program ends.
    static const std::array<uint8_t, kConversionIconSize> icon = DrawIcon();
    return icon;
}

uint16_t IconPixel(const uint8_t* icon, int x, int y) {
    // Nothing checks the range here: x and y must lie within the icon's side, and icon must hold
    // the whole tiled picture.
    size_t at = TiledOffset(x, y);
    return static_cast<uint16_t>(icon[at] << 8 | icon[at + 1]);
}
