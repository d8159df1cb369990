// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/AddSaveToCard.h"

#include <string>
#include <vector>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/SystemFile.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFileProbe.h"
#include "saves/SaveMessages.h"
#include "saves/SaveNode.h"
#include "transfer/KeptSaves.h"

namespace {
// The save as messages name it: its name in the PC database, else its file's name.
std::wstring SaveLabel(const SaveNode& save) {
    if (!save.name.empty())
        return save.name;
    return Utf8ToWide(save.path.filename().string());
}

const wchar_t* FatalText(AddResult r) {
    switch (r) {
        case AddResult::Delete:
            return L"TV_FATAL_DELETE";
        case AddResult::BadSector:
            return L"TV_FATAL_ILLEGAL_SECTOR_NUMBER";
        case AddResult::WriteData:
            return L"TV_FATAL_WRITE_WRITE_SECTOR";
        case AddResult::WriteSystem:
            return L"TV_FATAL_WRITE_CACHE";
        default:
            return nullptr;
    }
}
}  // namespace

bool AddSaveToCard(SaveNode* save, AddResult* result, const SaveEntry* expected) {
    AddResult ignored;
    AddResult& r = result ? *result : ignored;
    r = AddResult::BadSector;
    if (!save)
        return false;
    // One open for the checks and the data: a file another program replaces meanwhile cannot
    // give the checks one save and the card another.
    SaveFileProbe file(save->path);
    const SaveFileLayout& layout = file.Layout();
    if (std::string damage = SaveDamageText(save->path.filename().string(), layout); !damage.empty()) {
        AppMessageBox(Utf8ToWide(damage), MB_OK);
        return false;
    }
    if (expected && (!file.IsSave() || file.Entry() != *expected)) {
        AppMessageBox(L"The file " + Utf8ToWide(save->path.string()) +
                          L" was changed by another program after it was chosen: it was not copied.",
                      MB_OK);
        return false;
    }
    // A file bigger than any card is refused by its size, before a byte of it is read.
    if (layout.dataBytes > uint64_t(largest_card_data_sectors) * sector_size) {
        r = AddResult::NoSpace;
        AppMessageBox(FillText(kNotEnoughSpaceText, SaveLabel(*save)), MB_OK);
        return false;
    }
    if (!file.IsSave())
        return false;
    const uint32_t size = static_cast<uint32_t>(dir_entry_size + layout.dataBytes);
    // A file of 192 bytes or less holds no data sector: nothing may be allocated for it.
    if (size <= dir_entry_size) {
        AppMessageBox(
            FillText(L"Error - could not add the file %s, it holds no save data.", SaveLabel(*save)), MB_OK);
        return false;
    }
    std::vector<uint8_t> buffer(size);
    std::copy(file.Entry().begin(), file.Entry().end(), buffer.begin());
    if (file.ReadAt(layout.dataOffset, std::span(buffer).subspan(dir_entry_size)) != layout.dataBytes) {
        AppMessageBox(FillText(kReadFileFailedText, SaveLabel(*save)), MB_OK);
        return false;
    }
    for (size_t i = CardDirEntry::FIRST_SECTOR; i < CardDirEntry::RESERVED_WORD; ++i) buffer[i] = 0;

    // What the card's add refuses is said before the system file's sector is written for it.
    if (std::wstring refusal = SystemFileRefusal(Utf8ToWide(save->path.string()), file.Entry());
        !refusal.empty()) {
        r = AddResult::SystemFile;
        AppMessageBox(refusal, MB_OK);
        return false;
    }
    WriteSystemFileSector();
    CardDirEntry entry;
    std::copy(buffer.begin(), buffer.begin() + dir_entry_size, entry.bytes.begin());
    // With no room for both, the old save leaves the card first: a copy of it is kept until the
    // new one is on the card.
    KeptSaves keeper;
    r = AddCardFile(entry, buffer.data() + dir_entry_size, size - dir_entry_size, &keeper);
    if (r == AddResult::Keep) {
        AppMessageBox(
            FillText(L"Error - could not replace the save %s: the card has no room for both, and no copy "
                     L"of the old save could be kept (" +
                         Utf8ToWide(keeper.Error()) + L").",
                     SaveLabel(*save)),
            MB_OK);
        return false;
    }
    if (r == AddResult::SystemFile)
        return false;
    if (r == AddResult::DirFull || r == AddResult::NoSpace) {
        const wchar_t* text = r == AddResult::DirFull ? kTooManyFilesText : kNotEnoughSpaceText;
        AppMessageBox(FillText(text, SaveLabel(*save)), MB_OK);
        return false;
    }
    if (const wchar_t* fatal = FatalText(r))
        AppMessageBox(fatal, MB_OK);
    return true;
}

std::wstring SystemFileRefusal(const std::wstring& file, const SaveEntry& entry) {
    CardDirEntry e;
    std::copy(entry.begin(), entry.end(), e.bytes.begin());
    if (!IsSystemFileEntry(e))
        return {};
    return file + L" is a card's system file, which is never copied onto a card";
}
