// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/TransferCore.h"

#include <algorithm>

#include "card/CardRescue.h"
#include "card/CardTexts.h"
#include "platform/Codepage.h"
#include "platform/FileIdentity.h"

// Builds the texts and file names that transfers use, without touching the card or writing a file.
// The questions about damaged directory copies share one helper that lists the saves at stake, and
// each adds its own ending. The mark for a save rescued in part is made in one place and put into
// file names from there. Blocks left are counted from the sectors found, and the full number comes
// from the directory entry, taken as at least one.
int PercentOf(unsigned i, unsigned n) {
    if (n == 0)
        return 0;
    // Converted before dividing, as whole numbers would give 0 until the last item: 1 of 3 gives
    // 33.
    return static_cast<int>(static_cast<float>(i) / static_cast<float>(n) * 100.0f);
}

std::filesystem::path WithSaveExtension(const std::filesystem::path& name, SaveFormat format) {
    // Only the file name counts: a folder called "x.sav" says nothing about the file.
    const std::string text = name.filename().string();
    const std::string ext = SaveFormatExtension(format == SaveFormat::Foreign ? SaveFormat::Sav : format);
    const size_t first = text.find(ext);
    if (first != std::string::npos && first + ext.size() == text.size())
        return name;
    std::filesystem::path withExt = name;
    // Appended, not exchanged for what follows the last dot, so "save.v2" becomes "save.v2.sav"
    // and keeps its full name.
    withExt += ext;
    return withExt;
}

std::filesystem::path WithSavExtension(const std::filesystem::path& name) {
    return WithSaveExtension(name, SaveFormat::Sav);
}

std::string ExtractedFileNameBytes(const CardDirEntry& entry) {
    std::string name = WideToUtf8(ExtractedFileName(entry));
    // Replacing single bytes is sound in UTF-8, where the byte of "/" never occurs inside a longer
    // character.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::wstring DamagedSaveQuestion(const std::wstring& name, const RescuedSave& save) {
    return L"The save " + name + L" is damaged (" + Utf8ToWide(save.problem) + L"). Copy the " +
           std::to_wstring(save.sectors.size()) + L" of its " +
           std::to_wstring(std::max<uint16_t>(save.entry.SectorCount(), 1)) + L" blocks that are left?";
}

namespace {
// "The card opens without saves that only its damaged directory copy B holds: "a", "b"."
std::wstring SavesOnlyInDamagedCopies(const RescueReport& report) {
    // copies gathers the damaged copies, each named once however many saves it holds; names
    // gathers every save in quotes.
    std::wstring copies, names;
    for (const RescuedSave* save : report.OnlyInDamagedCopies()) {
        const std::wstring copy = Utf8ToWide(save->onlyIn);
        if (copies.find(copy) == std::wstring::npos)
            copies += (copies.empty() ? L"" : L" and ") + copy;
        names += (names.empty() ? L"\"" : L", \"") + Utf8ToWide(EntryNameText(save->entry)) + L"\"";
        if (!save->nameInSoundCopy.empty())
            names += L" (perhaps \"" + Utf8ToWide(save->nameInSoundCopy) + L"\" with a damaged name)";
    }
    return L"The card opens without saves that only its damaged " + copies + L" holds: " + names + L".";
}
}  // namespace

std::wstring OnlyInDamagedCopyQuestion(const RescueReport& report, const std::wstring& advice) {
    // The report must hold at least one such save, or the sentence would name neither a copy nor a
    // save.
    return SavesOnlyInDamagedCopies(report) +
           L" This change rewrites that copy, and they would be lost for good. " + advice +
           L" Make the change anyway?";
}

std::wstring OnlyInDamagedCopyRescueQuestion(const RescueReport& report) {
    return SavesOnlyInDamagedCopies(report) +
           L" Open the card read-only in rescue mode, where they are listed to be copied off and "
           L"Repair card\u2026 writes them back?";
}

std::wstring CardImageDestinationText(const std::filesystem::path& dest,
                                      const std::filesystem::path& cardImage) {
    if (!platform::SameFile(dest, cardImage))
        return {};
    return L"The file " + Utf8ToWide(dest.string()) +
           L" is the card image the card is read from: nothing was written to it.";
}

std::string InPartMark(const RescuedSave& save) {
    const size_t whole = std::max<uint16_t>(save.entry.SectorCount(), 1);
    // With 12 blocks in the entry, 3 sectors give " (3 of 12 blocks)" and 12 give no mark. An
    // entry that says 0 counts as 1, so a single sector is then whole.
    if (save.sectors.size() >= whole)
        return {};
    return " (" + std::to_string(save.sectors.size()) + " of " + std::to_string(whole) + " blocks)";
}

std::filesystem::path WithInPartMark(const std::filesystem::path& name, const RescuedSave& save) {
    const std::string mark = InPartMark(save);
    if (mark.empty())
        return name;
    // The name is split at its last dot, so "a.b.sav" becomes "a.b (3 of 12 blocks).sav". The mark
    // is added with +=, since / would make it a path component of its own.
    std::filesystem::path out = name.parent_path() / name.stem();
    out += mark;
    out += name.extension();
    return out;
}
