// SPDX-License-Identifier: GPL-3.0-or-later
// Wrapping a foreign file, unchanged, as the data of a new save.
#include "saves/SaveConversion.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "card/CardLayout.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "platform/ReadOnlyFile.h"
#include "saves/ConversionIcon.h"
#include "saves/SaveMessages.h"
#include "saves/SaveNode.h"

namespace {

constexpr size_t kSectorSize = 8192;
constexpr size_t kTitleMaxBytes = 31;
constexpr size_t kCommentBlockSize = 64;
constexpr size_t kIconOffset = kCommentBlockSize;
constexpr size_t kSourceOffset = kIconOffset + kConversionIconSize;  // 2112
constexpr size_t kHeadSize = kSaveDataOffset + kSourceOffset;

}  // namespace

std::string ConversionTitle(const std::filesystem::path& source) {
    std::string title = WideToAnsi(Utf8ToWide(source.filename().string()));
    if (title.size() > kTitleMaxBytes)
        title.resize(kTitleMaxBytes);
    return title;
}

uint64_t ConversionPadding(uint64_t sourceSize) {
    return kSectorSize - (sourceSize + kSourceOffset) % kSectorSize;
}

std::vector<uint8_t> ConvertedHead(std::string_view title, uint64_t sourceSize) {
    std::vector<uint8_t> head(kHeadSize, 0);
    uint64_t sectors = ConvertedBlocks(sourceSize);

    SaveFileHeader header = SaveFileHeader::Make(title, {});
    header.SetVersion0001();
    std::memcpy(head.data(), &header, sizeof header);

    CardDirEntry entry = CardDirEntry::Filled(0);
    entry.SetCodes(kConvertedCodes);
    entry.SetBannerFormat(0x00);
    entry.SetUnusedByte(0xFF);
    entry.SetFileName(title.data(), title.size());
    entry.SetIconOffset(kIconOffset);
    entry.SetIconFormats(0x0002);
    entry.SetAnimSpeeds(0x0002);
    entry.SetCopyCount(0x0B);
    entry.SetPermissions(0x04);
    // The count is recomputed from the data length when the save goes onto a card.
    entry.SetSectorCount(static_cast<uint16_t>(sectors));
    std::memcpy(head.data() + kSaveEntryOffset, entry.bytes.data(), entry.bytes.size());

    uint8_t* data = head.data() + kSaveDataOffset;
    std::copy(title.begin(), title.end(), data);
    std::memcpy(data + kIconOffset, ConversionIcon().data(), kConversionIconSize);
    return head;
}

uint64_t ConvertedSize(uint64_t sourceSize) {
    return kHeadSize + sourceSize + ConversionPadding(sourceSize);
}

uint64_t ConvertedBlocks(uint64_t sourceSize) {
    return (kSourceOffset + sourceSize + ConversionPadding(sourceSize)) / kSectorSize;
}

// The padding is never 0, so the source and what precedes it must end inside the last block.
uint64_t LargestConvertibleSize() {
    return uint64_t(largest_card_data_sectors) * kSectorSize - kSourceOffset - 1;
}

bool WriteConverted(std::string_view title, uint64_t sourceSize, const ConversionSource& source,
                    const ConversionSink& sink) {
    static constexpr std::array<uint8_t, kSectorSize> kZeros{};
    if (!sink(ConvertedHead(title, sourceSize)))
        return false;
    for (uint64_t left = sourceSize; left > 0;) {
        std::span<const uint8_t> piece = source(left);
        // A source that shrank while being read is not converted half.
        if (piece.empty())
            return false;
        piece = piece.first(static_cast<size_t>(std::min<uint64_t>(piece.size(), left)));
        if (!sink(piece))
            return false;
        left -= piece.size();
    }
    return sink(std::span(kZeros).first(static_cast<size_t>(ConversionPadding(sourceSize))));
}

bool SaveNode::ConvertForeignFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                                  std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    // The source is looked at before any question: one that cannot be converted is refused first.
    platform::ReadOnlyFile file(source);
    int64_t size = file.Size();
    if (size < 0) {
        int err = errno;
        why =
            file.IsOpen() ? source.native() + ": not a regular file" : platform::SystemErrorText(source, err);
        return false;
    }
    uint64_t length = static_cast<uint64_t>(size);
    // Its save would be one no card holds: refused by every add and check afterwards.
    if (length > LargestConvertibleSize()) {
        why = source.native() + ": " + std::to_string(length) +
              " bytes, too big to convert: a save holds at most " + std::to_string(LargestConvertibleSize()) +
              " bytes of a file (" + std::to_string(largest_card_data_sectors) + " blocks)";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(dest, ec))) {
        // A file the user protected is not offered for overwriting.
        why = platform::WhyNotWritable(dest);
        if (!why.empty())
            return false;
        std::wstring question = FillText(kOverwriteFileText, Utf8ToWide(dest.string()));
        if (AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) != IDYES)
            return false;
    }

    platform::AtomicFile out(dest);
    if (!out.IsOpen()) {
        why = out.Error();
        return false;
    }
    // The source is read through a buffer of at most 1 MiB, so that a file of any size converts
    // without holding all of it in memory; every byte of the buffer is read before it is written.
    size_t bufferSize = static_cast<size_t>(std::min<uint64_t>(1 << 20, length));
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferSize);
    uint64_t done = 0;
    bool sourceFailed = false;
    auto read = [&](uint64_t left) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(bufferSize, left));
        size_t got = file.ReadAt(done, std::span(buffer.get(), want));
        done += got;
        sourceFailed = got == 0;
        return std::span<const uint8_t>(buffer.get(), got);
    };
    auto write = [&](std::span<const uint8_t> bytes) { return out.Write(bytes); };
    if (WriteConverted(ConversionTitle(source), length, read, write) && out.Commit())
        return true;
    why = sourceFailed ? source.native() + ": the file shrank while it was read" : out.Error();
    return false;
}
