#include "saves/SaveNode.h"

#include <cstring>
#include <limits>

#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/PosixFile.h"

using savefile::ReadOnlyFile;

SaveNode::SaveNode() : DbNode(KIND_SAVE) {}

SaveNode::SaveNode(std::filesystem::path path) : DbNode(KIND_SAVE), path(std::move(path)) {}

bool SaveNode::IsValidSaveFile(bool* version0001) const {
    if (path.empty())
        return false;
    ReadOnlyFile file(path);
    int64_t size = file.Size();
    if (size <= static_cast<int64_t>(kSaveHeaderSize))
        return false;
    uint8_t bytes[kSaveHeaderSize] = {};
    size_t got = file.ReadAt(0, bytes);
    SaveFileHeader header = SaveFileHeader::FromBytes(bytes, got);
    if (version0001)
        *version0001 = header.IsVersion0001();
    return header.HasMagic();
}

const SaveEntry* SaveNode::LoadEntry() {
    if (path.empty())
        return nullptr;
    ReadOnlyFile file(path);
    if (file.Size() < 0)
        return nullptr;
    SaveEntry bytes{};
    file.ReadAt(kSaveEntryOffset, bytes);
    entry = bytes;
    entryLoaded = true;
    return &entry;
}

const SaveEntry* SaveNode::GetEntry() {
    if (!entryLoaded)
        return LoadEntry();
    return &entry;
}

uint32_t SaveNode::GetDataSize() const {
    if (path.empty())
        return 0;
    int64_t size = ReadOnlyFile(path).Size();
    if (size <= static_cast<int64_t>(kSaveHeaderSize))
        return 0;
    int64_t data = size - static_cast<int64_t>(kSaveHeaderSize);
    if (data > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(data);
}

bool SaveNode::ReadData(std::span<uint8_t> buffer) const {
    if (path.empty())
        return false;
    ReadOnlyFile file(path);
    int64_t size = file.Size();
    if (size <= static_cast<int64_t>(kSaveHeaderSize))
        return false;
    uint64_t data = static_cast<uint64_t>(size) - kSaveHeaderSize;
    if (data > buffer.size())
        return false;
    return file.ReadAt(kSaveHeaderSize, buffer.first(data)) == data;
}

bool SaveNode::CreateSaveFile(const uint8_t* data, size_t size, const std::filesystem::path& dest,
                              std::string_view longName, std::string_view saveName) {
    path = dest;
    SaveFileHeader header = SaveFileHeader::Make(longName, saveName);
    auto headerBytes = std::span(reinterpret_cast<const uint8_t*>(&header), sizeof header);
    std::string error;
    if (!platform::WriteFileAtomically(dest, {headerBytes, std::span(data, size)}, &error)) {
        AppMessageBox(L"Failed to create the file\n" + Utf8ToWide(error), MB_OK);
        return false;
    }
    return true;
}

void SaveNode::LoadNames() {
    ReadSaveNames(path, longName, saveName);
}

bool ReadSaveNames(const std::filesystem::path& path, std::wstring& longName, std::wstring& saveName) {
    ReadOnlyFile file(path);
    if (file.Size() < 0)
        return false;
    uint8_t bytes[kSaveHeaderSize] = {};
    size_t got = file.ReadAt(0, bytes);
    SaveFileHeader header = SaveFileHeader::FromBytes(bytes, got);
    longName = header.LongName();
    saveName = header.SaveName();
    return true;
}
