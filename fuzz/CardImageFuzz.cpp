// SPDX-License-Identifier: GPL-3.0-or-later
// An arbitrary card image: open it, list it as the card browser does (every save's art and texts
// decoded too), extract every listed save to a ".sav" file, then change the card (system file,
// delete, add) and open it again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "card/SaveArt.h"
#include "card/SaveText.h"
#include "card/SystemFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"

namespace {

// Drives one input through open, list, extract, change and reopen, and traps where the card code
// contradicts itself. LLVMFuzzerTestOneInput builds the image and goes on only if ReopenImage
// accepts it. ListAndExtract walks the slots, ChangeCard alters the card, and a second listing
// follows if the result still opens. These steps share the one current card, so their order
// decides what each sees.
void ListAndExtract() {
    int32_t count = GetFileCount();
    for (int32_t slot = 0; slot < count; ++slot) {
        CardDirEntry entry;
        if (!GetDirEntry(slot, entry))
            __builtin_trap();
        // The art and texts as the trees show them, whatever the entry claims.
        DecodeSaveArt(entry, SaveBytes::OnCard(entry)).Animation();
        DecodeComments(entry, SaveBytes::OnCard(entry),
                       SaveCodepage(entry, CardCodepage(CurrentCard().State().encoding)));
        uint8_t line1[comment_line_size], line2[comment_line_size];
        GetComments(slot, line1, line2);
        std::wstring longName = AnsiToWide(reinterpret_cast<const char*>(line1));
        std::wstring saveName = AnsiToWide(reinterpret_cast<const char*>(line2));
        if (longName.empty() || IsSystemFileEntry(entry))
            continue;

        int32_t size = GetCardFileSize(slot);
        // The size is signed, so this also stops a negative one before the cast below would turn
        // it into a huge allocation.
        if (size < dir_entry_size)
            __builtin_trap();
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        int32_t read = ReadCardFile(slot, buffer.data());
        // A refused read reports -1; any other count that differs from the announced size is a
        // contradiction.
        if (read != -1 && read != size)
            __builtin_trap();
        if (read < 0)
            continue;
        SaveNode save;
        save.CreateSaveFile(buffer.data(), buffer.size(), fuzz::ScratchFolder() / "extracted.sav",
                            reinterpret_cast<const char*>(line1), reinterpret_cast<const char*>(line2));
        ExtractedFileName(entry);
    }
}

void ChangeCard() {
    WriteSystemFileSector();
    // No result is checked in this function: a refusal is as acceptable as a change, since the
    // caller reopens the card either way.
    if (GetFileCount() > 0)
        DeleteCardFile(GetFileCount() - 1);
    CardDirEntry entry = CardDirEntry::Filled(0);
    std::memcpy(&entry.bytes[CardDirEntry::GAME_CODE], "GFZE01", 6);
    std::memcpy(&entry.bytes[CardDirEntry::FILE_NAME], "fuzz", 4);
    // One sector and 100 bytes, so the data ends inside its second sector.
    std::vector<uint8_t> data(sector_size + 100, 0xA5);
    AddCardFile(entry, data.data(), static_cast<uint32_t>(data.size()));
    GetFreeSectors();
    GetUsableFreeSectors();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no flag byte, so it gets the full sector_count.
    SetMediumSectors(size > 0 && (data[0] & fuzz::kMediumOnly) ? medium_sector_count : sector_count);
    fuzz::ImageFromInput(data, size);
    const OpenOutcome opened = ReopenImage();
    if (opened.Ok()) {
        if (opened.files != GetFileCount())
            __builtin_trap();
        ListAndExtract();
        ChangeCard();
        if (ReopenImage().Ok())
            ListAndExtract();
    }
    return 0;
}
