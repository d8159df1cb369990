// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardLayout.h"
#include "card/CardSectors.h"
#include "platform/MessageBox.h"
#include "saves/SaveFileHeader.h"

namespace fuzz {
namespace {
// Holds the state and builders that the fuzz programs share. Card inputs go both ways:
// InputFromCurrentImage cuts sectors 1 onward out of the current card, and ImageFromInput lays
// such bytes over a zeroed one and makes the header itself. The message box handler reads
// questionAnswer at the moment of the question, so AnswerQuestions works before or after
// QuietMessageBoxes.
int questionAnswer = IDNO;
}

void QuietMessageBoxes() {
    SetMessageBoxHandler([](const std::wstring&, unsigned type) {
        return MessageBoxButtons(type) == MB_YESNO ? questionAnswer : IDOK;
    });
}

void AnswerQuestions(int answer) {
    questionAnswer = answer;
}

const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        // The process id keeps parallel runs apart; a folder left by an earlier process with the
        // same id is emptied first.
        auto p = base / ("torvelin-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        // Removed at exit so that long runs leave nothing behind.
        static struct Cleanup {
            // A copy of its own is needed: this static is finished before folder is, so at exit it
            // is destroyed after folder.
            std::filesystem::path path;
            ~Cleanup() {
                // The error_code form does not throw on a file system error; an exception leaving
                // a destructor would end the process.
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } cleanup{p};
        return p;
    }();
    return folder;
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint8_t* ReusedImage() {
    if (!CurrentCard().IsOpen())
        OpenImage(NewCardImage());
    // Wipes what the previous input left, so a run depends on its own bytes only.
    std::memset(CurrentCard().Bytes(), 0, image_size);
    return CurrentCard().Bytes();
}

void InstallFormattedCard(uint16_t encoding) {
    ReusedImage();
    FormatCard(encoding);
}

uint8_t* ImageFromInput(const uint8_t* data, size_t size) {
    uint8_t* image = ReusedImage();
    if (size == 0)
        return image;
    uint8_t flags = data[0];
    // Bytes beyond the end of the image are ignored; a short input leaves the rest zero.
    size_t n = std::min(size - 1, static_cast<size_t>(image_size - sector_size));
    std::memcpy(image + sector_size, data + 1, n);
    const HeaderView header(image);
    header.SetEncoding(flags & kShiftJis ? 1 : 0);
    // Comes after SetEncoding so that the sum is taken over the finished header.
    header.StoreChecksum();
    // Without its flag, a directory or table keeps whatever checksum bytes the input gave it.
    if (flags & kFixDirA)
        DirectoryView(image + DIR_A_SECTOR * sector_size).StoreChecksum();
    if (flags & kFixDirB)
        DirectoryView(image + DIR_B_SECTOR * sector_size).StoreChecksum();
    if (flags & kFixBatA)
        TableView(image + BAT_A_SECTOR * sector_size).StoreChecksum();
    if (flags & kFixBatB)
        TableView(image + BAT_B_SECTOR * sector_size).StoreChecksum();
    return image;
}

std::vector<uint8_t> InputFromCurrentImage(uint8_t flags, int32_t lastSector) {
    // One flag byte plus sectors 1 to lastSector: for 4 that is 1 + 4 * 8192 = 32769 bytes.
    std::vector<uint8_t> input(1 + static_cast<size_t>(lastSector) * sector_size);
    input[0] = flags;
    std::memcpy(input.data() + 1, CurrentCard().Bytes() + sector_size, input.size() - 1);
    return input;
}

std::vector<uint8_t> SaveFileBytes(const std::string& gameMaker, const std::string& fileName,
                                   const std::string& comment, size_t sectors, uint8_t fill) {
    // The fill value stays only where nothing is written later, which is the data after its first
    // 64 bytes.
    std::vector<uint8_t> bytes(kSaveDataOffset + sectors * sector_size, fill);
    SaveFileHeader header = SaveFileHeader::Make(comment, "fuzz seed");
    std::memcpy(bytes.data(), &header, sizeof header);
    CardDirEntry entry = CardDirEntry::Filled(0);
    entry.SetCodes(gameMaker.data(), gameMaker.size());
    entry.SetBannerFormat(0x00);
    entry.SetUnusedByte(0xFF);
    entry.SetFileName(fileName.data(), fileName.size());
    entry.SetIconOffset(0x40);
    entry.SetIconFormats(0x0002);
    entry.SetAnimSpeeds(0x0002);
    entry.SetCopyCount(0x00);
    entry.SetPermissions(0x04);
    entry.SetSectorCount(static_cast<uint16_t>(sectors));
    std::memcpy(bytes.data() + kSaveEntryOffset, entry.bytes.data(), entry.bytes.size());
    // The comment lines open the data, where the entry's comment offset 0 points.
    uint8_t* data = bytes.data() + kSaveDataOffset;
    std::memset(data, 0, 64);
    // At most 31 bytes are copied, so the 32-byte first line keeps a NUL from the memset.
    std::memcpy(data, comment.data(), std::min<size_t>(31, comment.size()));
    std::memcpy(data + 32, "seed", 4);
    return bytes;
}

}  // namespace fuzz
