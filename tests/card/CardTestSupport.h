// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the card tests: the real .gci saves, a recording fake reader that can fail
// or lose power at a given block, a builder of cards laid out as other card tools lay them out,
// and a fixture that puts the process-wide image store back after each test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "card/BlockDevice.h"
#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardLayout.h"
#include "card/CardSectors.h"

// An image that opens with files files.
inline OpenOutcome Opened(int32_t files) {
    return {OpenResult::Ok, files};
}
inline void PrintTo(const OpenOutcome& o, std::ostream* os) {
    *os << OpenOutcomeText(o);
}

struct GciFile {
    std::string fileName;
    CardDirEntry entry;  // file byte order
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The real saves of the shared fixtures, in file-name order.
inline const std::vector<GciFile>& GciFixtures() {
    static const std::vector<GciFile> files = [] {
        std::vector<GciFile> out;
        std::filesystem::path dir = std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves";
        std::vector<std::filesystem::path> paths;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".gci")
                paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        for (const auto& p : paths) {
            std::vector<uint8_t> bytes = ReadBytes(p);
            if (bytes.size() < 64)
                continue;
            GciFile f{
                p.filename().string(), EntryFromCardOrder(bytes.data()), {bytes.begin() + 64, bytes.end()}};
            out.push_back(std::move(f));
        }
        return out;
    }();
    return files;
}

// A reader's medium in memory. Every device block written is recorded; it can throw at the
// k-th command, or lose power at the k-th block: the blocks before it are written, none after.
class FakeBlockDevice : public BlockDevice {
public:
    explicit FakeBlockDevice(std::vector<uint8_t> medium) : medium(std::move(medium)) {}

    void WriteBlocks(uint32_t first, uint32_t count, const uint8_t* data) override {
        if (failCommandAt >= 0 && static_cast<int64_t>(commands.size()) == failCommandAt)
            throw BlockDeviceError(L"CAU9382::WriteBlocks() CSW");
        commands.push_back({first, count});
        for (uint32_t i = 0; i < count; ++i) {
            if (powerLost || (powerCutAt >= 0 && static_cast<int64_t>(blocks.size()) >= powerCutAt)) {
                powerLost = true;
                throw BlockDeviceError(L"CAU9382::WriteBlocks() CSW");
            }
            size_t at = static_cast<size_t>(first + i) * device_block_size;
            if (at + device_block_size > medium.size())
                throw BlockDeviceError(L"CAU9382::WriteBlocks() CSW");
            std::memcpy(&medium[at], data + static_cast<size_t>(i) * device_block_size, device_block_size);
            blocks.push_back(first + i);
        }
    }
    uint32_t MaxWriteBlocks() const override { return 8; }
    uint32_t BlockSize() const override { return device_block_size; }
    // Reads what was written; throws at block failReadAt, and block garbledBlock comes back changed.
    void ReadBlocks(uint32_t first, uint32_t count, uint8_t* buffer) override {
        for (uint32_t i = 0; i < count; ++i, buffer += device_block_size) {
            const size_t at = static_cast<size_t>(first + i) * device_block_size;
            if (static_cast<int64_t>(first + i) == failReadAt || at + device_block_size > medium.size())
                throw BlockDeviceError(L"CAU9382::ReadBlocks() CSW");
            std::memcpy(buffer, &medium[at], device_block_size);
            if (static_cast<int64_t>(first + i) == garbledBlock)
                buffer[7] ^= 0x5A;
        }
    }
    uint32_t MaxReadBlocks() const override { return 8; }

    // Card sectors touched, in the order of their first block.
    std::vector<int32_t> SectorsWritten() const {
        std::vector<int32_t> out;
        for (uint32_t b : blocks) {
            auto s = static_cast<int32_t>(b / blocks_per_sector);
            if (out.empty() || out.back() != s)
                out.push_back(s);
        }
        return out;
    }

    struct Command {
        uint32_t first;
        uint32_t count;
        bool operator==(const Command&) const = default;
    };
    std::vector<uint8_t> medium;
    std::vector<Command> commands;
    std::vector<uint32_t> blocks;
    int64_t failCommandAt = -1;
    int64_t powerCutAt = -1;
    bool powerLost = false;
    int64_t failReadAt = -1;
    int64_t garbledBlock = -1;
};

// A file on a card laid out by hand: its entry (file byte order), its data and its sectors.
struct PlacedFile {
    CardDirEntry entry;
    std::vector<uint8_t> data;
    std::vector<uint16_t> sectors;
    int32_t dirIndex;
};

// A card as another card tool leaves it: no system file, the files where the caller puts
// them, directory and table counters as given. Built from the layout rules only.
inline std::vector<uint8_t> BuildForeignCard(const std::vector<PlacedFile>& files, uint16_t dirCounterA = 4,
                                             uint16_t dirCounterB = 5, uint16_t batCounterA = 4,
                                             uint16_t batCounterB = 5, uint16_t encoding = 0) {
    std::vector<uint8_t> img(image_size, 0);
    uint8_t* header = img.data();
    std::memset(header, 0xFF, sector_size);
    std::memset(header, 0x11, 32);
    PutBE16(header + 0x20, 0);
    PutBE16(header + 0x22, 0x40);
    HeaderView(header).SetEncoding(encoding);
    HeaderView(header).StoreChecksum();
    std::vector<uint8_t> dir(sector_size, 0xFF), bat(sector_size, 0);
    int used = 0;
    uint16_t last = 4;
    for (const auto& f : files) {
        CardDirEntry e = f.entry;
        e.SetFirstSector(f.sectors.front());
        e.SetSectorCount(static_cast<uint16_t>(f.sectors.size()));
        DirectoryView(dir.data()).SetEntry(f.dirIndex, e);
        for (size_t k = 0; k < f.sectors.size(); ++k) {
            uint16_t link = k + 1 < f.sectors.size() ? f.sectors[k + 1] : LINK_LAST;
            TableView(bat.data()).SetLink(f.sectors[k], link);
            std::vector<uint8_t> chunk(sector_size, 0);
            size_t from = k * sector_size;
            if (from < f.data.size())
                std::memcpy(chunk.data(), f.data.data() + from,
                            std::min<size_t>(sector_size, f.data.size() - from));
            std::memcpy(&img[static_cast<size_t>(f.sectors[k]) * sector_size], chunk.data(), sector_size);
            ++used;
        }
        last = f.sectors.back();
    }
    TableView(bat.data()).SetFreeSectors(static_cast<uint16_t>(sector_count - first_data_sector - used));
    TableView(bat.data()).SetLastAllocated(last);
    for (auto [sector, dc, bc] : {std::tuple{DIR_A_SECTOR, dirCounterA, batCounterA},
                                  std::tuple{DIR_B_SECTOR, dirCounterB, batCounterB}}) {
        std::vector<uint8_t> d = dir, b = bat;
        DirectoryView(d.data()).SetCounter(dc);
        DirectoryView(d.data()).StoreChecksum();
        TableView(b.data()).SetCounter(bc);
        TableView(b.data()).StoreChecksum();
        std::memcpy(&img[static_cast<size_t>(sector) * sector_size], d.data(), sector_size);
        std::memcpy(&img[static_cast<size_t>(sector + 2) * sector_size], b.data(), sector_size);
    }
    return img;
}

// Changes entry dirIndex in both directories of img, keeping them sound.
inline void ChangeEntryInBothDirectories(std::vector<uint8_t>& img, int32_t dirIndex,
                                         const std::function<void(CardDirEntry&)>& change) {
    for (int32_t d : {DIR_A_SECTOR, DIR_B_SECTOR}) {
        DirectoryView dir(&img[static_cast<size_t>(d) * sector_size]);
        CardDirEntry e = dir.EntryInFileOrder(dirIndex);
        change(e);
        dir.SetEntry(dirIndex, e);
        dir.StoreChecksum();
    }
}

// Every file of the open image as the extraction reads it, keyed by codes and name.
using CardState = std::map<std::string, std::vector<uint8_t>>;
inline CardState ReadCardState() {
    CardState out;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        std::vector<uint8_t> buf(static_cast<size_t>(GetCardFileSize(slot)));
        EXPECT_EQ(ReadCardFile(slot, buf.data()), static_cast<int32_t>(buf.size()));
        std::string key(reinterpret_cast<const char*>(buf.data()), 6);
        key += std::string(reinterpret_cast<const char*>(buf.data() + 8),
                           strnlen(reinterpret_cast<const char*>(buf.data() + 8), 32));
        EXPECT_TRUE(out.emplace(key, std::move(buf)).second) << "two files named " << key;
    }
    return out;
}

inline std::string KeyOf(const CardDirEntry& e) {
    std::string key(reinterpret_cast<const char*>(e.bytes.data()), 6);
    return key + std::string(reinterpret_cast<const char*>(&e.bytes[8]),
                             strnlen(reinterpret_cast<const char*>(&e.bytes[8]), 32));
}

// Puts the process-wide store back after each test.
class CardTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetReader(nullptr);
        SetWriteThrough(false);
        SetMediumSectors(sector_count);
        CloseImage();
    }
    // Opens a copy of bytes; a medium of 1000 sectors is padded to the whole card with zeros.
    static OpenOutcome OpenCopy(const std::vector<uint8_t>& bytes) {
        size_t n = std::min<size_t>(bytes.size(), image_size);
        std::unique_ptr<uint8_t[]> img = NewCardImage(n);
        std::memcpy(img.get(), bytes.data(), n);
        return OpenImage(std::move(img));
    }
    static void OpenFormatted(uint16_t encoding = 0) {
        OpenImage(NewCardImage());
        ASSERT_EQ(FormatCard(encoding), 1);
    }
    static std::vector<uint8_t> ImageBytes(size_t size = image_size) {
        return std::vector<uint8_t>(CurrentCard().Bytes(), CurrentCard().Bytes() + size);
    }
    static AddResult Add(const GciFile& f) {
        return AddCardFile(f.entry, f.data.data(), static_cast<uint32_t>(f.data.size()));
    }
    static int32_t SlotOf(const CardDirEntry& e) { return FindCardFile(&e.bytes[0], &e.bytes[8]); }
};

// gtest names an add's result rather than printing its bytes.
inline void PrintTo(AddResult result, std::ostream* out) {
    *out << AddResultName(result);
}

// A one-file save made up for a test: codes, name and n sectors of a repeating byte.
inline GciFile MadeUpSave(const std::string& name, uint16_t sectors, uint8_t fill,
                          const char* codes = "GTST01") {
    GciFile f;
    f.fileName = name;
    f.entry = CardDirEntry::Filled(0);
    std::memcpy(&f.entry.bytes[0], codes, 6);
    f.entry.bytes[6] = 0x00;
    f.entry.bytes[7] = 0xFF;
    std::memcpy(&f.entry.bytes[8], name.data(), std::min<size_t>(name.size(), 32));
    f.entry.SetSectorCount(sectors);
    f.data.assign(static_cast<size_t>(sectors) * sector_size, fill);
    std::memcpy(f.data.data(), name.data(), std::min<size_t>(name.size(), 32));
    return f;
}
