// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds card media for the card store's tests: a formatted card with saves, made with the card
// file system on a plain image and handed back as the 16000 blocks the adapter holds.
#include <cstring>
#include <string>
#include <vector>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "platform/usb/SimulatedAdapter.h"

struct CardSave {
    std::string game;  // game and maker code, 6 bytes
    std::string fileName;
    std::string comment1;
    std::string comment2;
    uint16_t sectors = 1;
    uint8_t fill = 0x11;
};

inline CardDirEntry SaveEntryFor(const CardSave& save) {
    CardDirEntry entry = CardDirEntry::Filled(0);
    std::memcpy(&entry.bytes[CardDirEntry::GAME_CODE], save.game.data(),
                std::min<size_t>(save.game.size(), 6));
    std::memcpy(&entry.bytes[CardDirEntry::FILE_NAME], save.fileName.data(),
                std::min<size_t>(save.fileName.size(), CardDirEntry::FILE_NAME_LENGTH));
    entry.SetSectorCount(save.sectors);
    return entry;  // comment offset 0: the two lines open the data
}

inline std::vector<uint8_t> SaveData(const CardSave& save) {
    std::vector<uint8_t> data(size_t(save.sectors) * sector_size, save.fill);
    std::memset(data.data(), 0, 64);
    std::memcpy(data.data(), save.comment1.data(), std::min<size_t>(save.comment1.size(), 32));
    std::memcpy(data.data() + 32, save.comment2.data(), std::min<size_t>(save.comment2.size(), 32));
    for (size_t i = 64; i < data.size(); ++i) data[i] = uint8_t(save.fill + i * 13);
    return data;
}

// Adds to the open image; false when the card file system refused.
inline bool AddSave(const CardSave& save) {
    auto data = SaveData(save);
    return AddCardFile(SaveEntryFor(save), data.data(), uint32_t(data.size())) == AddResult::Added;
}

// A formatted card of sectors sectors holding saves, as an image file of it would hold it. Leaves
// no image open.
inline std::vector<uint8_t> CardOfSize(int32_t sectors, const std::vector<CardSave>& saves) {
    SetReader(nullptr);
    SetMediumSectors(sectors);
    OpenImage(NewCardImage(0, sectors), sectors);
    FormatCard(0);
    for (const CardSave& save : saves) AddSave(save);
    std::vector<uint8_t> image(CurrentCard().Bytes(),
                               CurrentCard().Bytes() + static_cast<size_t>(sectors) * sector_size);
    CloseImage();
    SetMediumSectors(sector_count);
    return image;
}

// A formatted card holding saves, as the adapter's medium. Leaves no image open.
inline std::vector<uint8_t> CardMedium(const std::vector<CardSave>& saves) {
    SetReader(nullptr);
    SetMediumSectors(medium_sector_count);
    OpenImage(NewCardImage());
    FormatCard(0);
    for (const CardSave& save : saves) AddSave(save);
    std::vector<uint8_t> medium(CurrentCard().Bytes(),
                                CurrentCard().Bytes() + size_t(SimulatedAdapter::kMediumBlocks) * 512);
    CloseImage();
    return medium;
}
