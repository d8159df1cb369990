// SPDX-License-Identifier: GPL-3.0-or-later
// An arbitrary save file (".sav", ".gci", ".gcs"): the validity test, its names and entry, and the
// add onto a formatted card. Whatever the file holds, the card must open afterwards, and an added
// save must read back byte for byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "fuzz/FuzzSupport.h"
#include "saves/SaveNode.h"
#include "transfer/AddSaveToCard.h"
namespace {

// The save as any of its formats holds it: entry in file byte order, then the data.
void CheckAdded(const SaveNode& save) {
    std::vector<uint8_t> file(save.GetDataSize());
    if (file.size() <= dir_entry_size || !save.ReadData(file))
        __builtin_trap();  // an add from a file with no data
    const CardDirEntry entry = CardDirEntry::FromBytes(file.data());
    int32_t slot = FindCardFile(entry.GameCode(), entry.FileName());
    if (slot < 0)
        __builtin_trap();
    std::vector<uint8_t> back(static_cast<size_t>(GetCardFileSize(slot)));
    if (ReadCardFile(slot, back.data()) < 0)
        __builtin_trap();
    size_t dataSize = file.size() - dir_entry_size;
    if (back.size() - dir_entry_size < dataSize)
        __builtin_trap();
    if (std::memcmp(back.data() + dir_entry_size, file.data() + dir_entry_size, dataSize) != 0)
        __builtin_trap();
    for (size_t i = dir_entry_size + dataSize; i < back.size(); ++i) {
        if (back[i] != 0)
            __builtin_trap();  // the last sector is filled with zeros
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto path = fuzz::ScratchFolder() / "input.sav";
    std::vector<uint8_t> file(data, data + size);
    fuzz::WriteFile(path, file);

    SaveNode save(path);
    bool version0001 = false;
    if (!save.IsValidSaveFile(&version0001))
        return 0;
    save.LoadNames();
    if (save.GetLongName().size() > kSaveNameMaxBytes || save.GetSaveName().size() > kSaveNameMaxBytes)
        __builtin_trap();
    save.GetEntry();

    fuzz::InstallFormattedCard();
    int32_t before = GetFileCount();
    AddResult result = AddResult::BadSector;
    AddSaveToCard(&save, &result);
    bool added = result == AddResult::Added;
    const OpenOutcome reopened = ReopenImage();
    if (!reopened.Ok())
        __builtin_trap();  // an add never leaves a card that does not open
    if (added) {
        if (reopened.files != before + 1)
            __builtin_trap();
        CheckAdded(save);
    } else if (reopened.files != before) {
        __builtin_trap();
    }
    return 0;
}
