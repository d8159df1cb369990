// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveNode.h"

#include <cstring>
#include <limits>

#include "card/CardLayout.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/SaveFileProbe.h"
#include "saves/SaveMessages.h"

// Reads a save from its file and writes new ".sav" files. Reading starts from the layout detected
// in the file's content, which tells where entry and data lie whatever the format. LoadEntry goes
// to the file each time and keeps the entry, which GetEntry then reuses. To fetch the whole save,
// a caller sizes a buffer with GetDataSize and passes it to ReadData.
SaveNode::SaveNode() : DbNode(KIND_SAVE) {}

SaveNode::SaveNode(std::filesystem::path path) : DbNode(KIND_SAVE), path(path) {}

SaveNode::SaveNode(FilePath path) : DbNode(KIND_SAVE), path(std::move(path)) {}

bool SaveNode::IsValidSaveFile(bool* version0001) const {
    if (path.empty())
        return false;
    SaveFileProbe file(path);
    if (!file.Readable())
        return false;
    const SaveFileLayout& layout = file.Layout();
    // Set before the format check, so a foreign file gives false here; an empty path or unreadable
    // file leaves the flag as it was.
    if (version0001)
        *version0001 = layout.format == SaveFormat::Sav &&
                       SaveFileHeader::FromBytes(file.Head().data(), file.Head().size()).IsVersion0001();
    return layout.IsSave();
}

SaveFileLayout SaveNode::Layout() const {
    if (path.empty())
        return {};
    return DetectSaveFormat(path);
}

const SaveEntry* SaveNode::LoadEntry() {
    if (path.empty())
        return nullptr;
    SaveFileProbe file(path);
    if (!file.Readable())
        return nullptr;
    SaveFileLayout layout = file.Layout();
    // A file of no format is read as a ".sav" would be, as it always was.
    if (!layout.IsSave())
        layout = SaveFileLayout{SaveFormat::Sav, kSaveEntryOffset, kSaveDataOffset};
    // EntryFromHead gives none for a foreign layout, so the ".sav" layout put in above is what
    // makes this dereference valid.
    entry = *EntryFromHead(layout, file.Head());
    entryLoaded = true;
    return &entry;
}

const SaveEntry* SaveNode::GetEntry() {
    if (!entryLoaded)
        return LoadEntry();
    return &entry;
}

uint32_t SaveNode::GetDataSize() const {
    SaveFileLayout layout = Layout();
    if (!layout.IsSave())
        return 0;
    // A one-block ".gci" gives 64 + 8192 = 8256, the entry counted with the data.
    uint64_t data = dir_entry_size + layout.dataBytes;
    // A sum past 32 bits is reported as 0, like no save, rather than cut to a wrong small size.
    if (data > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(data);
}

bool SaveNode::ReadData(std::span<uint8_t> buffer) const {
    if (path.empty())
        return false;
    SaveFileProbe file(path);
    if (!file.IsSave())
        return false;
    const SaveFileLayout& layout = file.Layout();
    uint64_t data = layout.dataBytes;
    // Checked before anything is copied, since the file may have grown after the buffer was sized.
    if (dir_entry_size + data > buffer.size())
        return false;
    std::copy(file.Entry().begin(), file.Entry().end(), buffer.begin());
    // A short read fails, though the entry is already in buffer by then.
    return file.ReadAt(layout.dataOffset, buffer.subspan(dir_entry_size, data)) == data;
}

bool SaveNode::CreateSaveFile(const uint8_t* data, size_t size, const std::filesystem::path& dest,
                              std::string_view longName, std::string_view saveName,
                              platform::AtomicFileBatch* batch, platform::OnExisting onExisting) {
    path = dest;
    SaveFileHeader header = SaveFileHeader::Make(longName, saveName);
    auto headerBytes = std::span(reinterpret_cast<const uint8_t*>(&header), sizeof header);
    std::string error;
    if (batch) {
        // The batch keeps the file, so true here means written, not yet in place at dest.
        platform::AtomicFile& file = batch->Add(dest, onExisting);
        if (file.IsOpen() && file.Write(headerBytes) && file.Write(std::span(data, size)))
            return true;
        error = file.Error();
    } else if (platform::WriteFileAtomically(dest, {headerBytes, std::span(data, size)}, &error, nullptr,
                                             onExisting)) {
        return true;
    }
    ShowCreateFailure(error);
    return false;
}

void SaveNode::ShowCreateFailure(const std::string& error) {
    // The parentheses build a wstring first; two plain wide literals cannot be added.
    AppMessageBox(kCreateFileFailedText + (L"\n" + Utf8ToWide(error)), MB_OK);
}

void SaveNode::LoadNames() {
    ReadSaveNames(path, longName, saveName);
}

bool ReadSaveNames(const std::filesystem::path& path, std::wstring& longName, std::wstring& saveName) {
    SaveFileProbe file(path);
    if (!file.Readable())
        return false;
    SaveFileLayout layout = file.Layout();
    // Anything that is no save is read as a ".sav" header, as it always was.
    if (!layout.IsSave())
        layout.format = SaveFormat::Sav;
    SaveNames names = ReadSaveFileNames(file.File(), layout, file.Head());
    longName = std::move(names.longName);
    saveName = std::move(names.saveName);
    return true;
}
