// Wrapping a foreign file, unchanged, as the data of a new save.
#include <algorithm>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/ConversionIcon.h"
#include "saves/PosixFile.h"
#include "saves/SaveNode.h"

namespace {

constexpr size_t kSectorSize = 8192;
constexpr size_t kTitleMaxBytes = 31;
constexpr size_t kCommentBlockSize = 64;
constexpr size_t kIconOffset = kCommentBlockSize;
constexpr size_t kSourceOffset = kIconOffset + kConversionIconSize;  // 2112
constexpr size_t kHeadSize = kSaveDataOffset + kSourceOffset;

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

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
    uint64_t sectors = (kSourceOffset + sourceSize + ConversionPadding(sourceSize)) / kSectorSize;

    SaveFileHeader header = SaveFileHeader::Make(title, {});
    header.SetVersion0001();
    std::memcpy(head.data(), &header, sizeof header);

    uint8_t* entry = head.data() + kSaveEntryOffset;
    std::memcpy(entry + 0, "D3GC", 4);
    std::memcpy(entry + 4, "69", 2);
    entry[6] = 0x00;
    entry[7] = 0xFF;
    std::copy(title.begin(), title.end(), entry + 8);
    entry[46] = 0x40;
    entry[48] = 0x02;
    entry[50] = 0x02;
    entry[52] = 0x0B;
    entry[53] = 0x04;
    // The count is recomputed from the data length when the save goes onto a card.
    PutLe16(entry + 56, static_cast<uint16_t>(sectors));

    uint8_t* data = head.data() + kSaveDataOffset;
    std::copy(title.begin(), title.end(), data);
    std::memcpy(data + kIconOffset, ConversionIcon().data(), kConversionIconSize);
    return head;
}

bool SaveNode::ConvertForeignFile(const std::filesystem::path& source, const std::filesystem::path& dest) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(dest, ec))) {
        std::wstring question =
            L"The file " + Utf8ToWide(dest.string()) + L" already exists, do you want to overwrite it?";
        if (AppMessageBox(question, MB_YESNO) != IDYES)
            return false;
    }

    savefile::ReadOnlyFile file(source);
    int64_t size = file.Size();
    if (size < 0)
        return false;
    uint64_t length = static_cast<uint64_t>(size);

    // The source is copied through a small buffer, so that a file of any size converts without
    // holding all of it in memory.
    savefile::AtomicFile out(dest);
    if (!out.IsOpen())
        return false;
    if (!out.Write(ConvertedHead(ConversionTitle(source), length)))
        return false;
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t done = 0; done < length;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
        size_t got = file.ReadAt(done, std::span(buffer).first(want));
        // A source that shrank while being read is not converted half.
        if (got == 0 || !out.Write(std::span(buffer).first(got)))
            return false;
        done += got;
    }
    std::vector<uint8_t> padding(ConversionPadding(length), 0);
    if (!out.Write(padding))
        return false;
    return out.Commit();
}
