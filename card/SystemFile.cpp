// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/SystemFile.h"

#include <cstring>

#include "card/CardFile.h"

namespace {
uint16_t Rgb555(int r, int g, int b) {
    // The set top bit marks an opaque RGB5A3 pixel with five bits per colour, so each part must
    // stay within 0-31 or it spills into its neighbour. Yellow (31, 26, 0) becomes 0xFF40.
    return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b);
}

uint16_t IconPixel(int x, int y) {
    const uint16_t yellow = Rgb555(31, 26, 0), grey = Rgb555(7, 7, 8), white = Rgb555(31, 31, 31),
                   red = Rgb555(28, 2, 2);
    // Distances in half pixels from the centre (15.5, 15.5), squared.
    int dx = 2 * x - 31, dy = 2 * y - 31;
    // The limits below are radii in half pixels, tested from the outside in, so each test needs
    // only its inner edge. Pixel (0, 15) has dx -31 and dy -1, giving 962, which is over 900: a
    // stripe.
    int d2 = dx * dx + dy * dy;
    if (d2 > 30 * 30)
        return ((x + y) / 4) % 2 == 0 ? yellow : grey;  // stripes
    if (d2 > 27 * 27)
        return white;  // rim
    if (d2 > 20 * 20)
        return red;  // ring
    bool bar = x >= 14 && x <= 17 && y >= 7 && y <= 19;
    bool dot = x >= 14 && x <= 17 && y >= 22 && y <= 25;
    return bar || dot ? red : white;
}

std::array<uint8_t, 2048> DrawSystemIcon() {
    std::array<uint8_t, 2048> icon{};
    size_t i = 0;
    // Each tile is written whole before the next one, so pixel (4, 0) starts at byte 32, not at
    // byte 8.
    for (int ty = 0; ty < 32; ty += 4)
        for (int tx = 0; tx < 32; tx += 4)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 4; ++x) {
                    PutBE16(&icon[i], IconPixel(x, y));
                    i += 2;
                }
    return icon;
}

void PutText(uint8_t* at, const char* text) {
    // The terminator is not copied; the text ends at the zeros already in the sector.
    std::memcpy(at, text, std::strlen(text));
}
}  // namespace

// Drawn at static initialisation, so a static initialiser in another file must not count on
// finding it filled.
const std::array<uint8_t, 2048> SYSTEM_ICON = DrawSystemIcon();

std::array<uint8_t, dir_entry_size> SystemFileCardEntry() {
    CardDirEntry e;
    e.SetCodes(SYSTEM_FILE_CODE);
    e.SetBannerFormat(0x00);
    e.SetUnusedByte(0xFF);
    e.SetFileName(SYSTEM_FILE_NAME, std::strlen(SYSTEM_FILE_NAME));
    // Must match the place where BuildSystemFileSector puts the icon, 0x40.
    e.SetIconOffset(64);
    e.SetIconFormats(0x0002);
    e.SetAnimSpeeds(0x0002);
    e.SetPermissions(0x04);
    e.SetCopyCount(0x00);
    e.SetFirstSector(SYSTEM_FILE_SECTOR);
    e.SetSectorCount(SYSTEM_FILE_SECTORS);
    e.SetReserved(0xFFFF);
    // The setters above work in file byte order; the conversion has to come last.
    std::array<uint8_t, dir_entry_size> card;
    EntryToCardOrder(e, card.data());
    return card;
}

void BuildSystemFileSector(uint8_t* sector) {
    std::memset(sector, 0, sector_size);
    PutText(sector, "TORVELIN SYSTEM FILE");
    PutText(sector + 0x20, "Do not delete");
    std::memcpy(sector + 0x40, SYSTEM_ICON.data(), SYSTEM_ICON.size());
    // Starts right after the icon (0x40 + 2048 = 0x840) and ends at 0x1FD0, so the 32 bytes before
    // the last fill stay zero.
    std::memset(sector + 0x840, 0x69, 6032);
    std::memset(sector + 0x1FF0, 0x3F, 16);
}

bool IsSystemFileEntry(const CardDirEntry& entry) {
    // The file name is not compared, so another name does not change the answer.
    return std::memcmp(entry.GameCode(), SYSTEM_FILE_CODE, CardDirEntry::CODES_LENGTH) == 0;
}

int32_t FindSystemFile() {
    char name[CardDirEntry::FILE_NAME_LENGTH] = {};
    std::memcpy(name, SYSTEM_FILE_NAME, std::strlen(SYSTEM_FILE_NAME));
    return FindCardFile(reinterpret_cast<const uint8_t*>(SYSTEM_FILE_CODE),
                        reinterpret_cast<const uint8_t*>(name));
}
