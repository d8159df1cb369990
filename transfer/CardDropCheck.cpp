// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/CardDropCheck.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "card/CardLayout.h"
#include "card/SaveText.h"
#include "platform/ByteOrder.h"

namespace {
// The card keeps local time without a zone, counted from 2000-01-01.
std::wstring CardDate(uint32_t seconds) {
    using namespace std::chrono;
    // Whole days go to the calendar and the remainder to the clock: 90061 seconds is one day and
    // 3661 seconds, shown as 2000-01-02 01:01.
    const sys_days day = sys_days(year(2000) / January / 1) + days(seconds / 86400);
    const year_month_day date(day);
    const uint32_t inDay = seconds % 86400;
    // The largest 32-bit count falls in 2136, so the text is at most 16 characters and its
    // terminator.
    wchar_t text[32];
    // Seconds are dropped, so two saves can show the same time here while Differences still calls
    // one of them newer.
    std::swprintf(text, 32, L"%04d-%02u-%02u %02u:%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), inDay / 3600,
                  inDay / 60 % 60);
    return text;
}

// A title as the card keeps it is often padded with blanks to its field's width.
std::wstring Trimmed(std::wstring title) {
    // U+3000 is the full-width blank of Japanese text. Blanks before the title stay.
    const size_t end = title.find_last_not_of(L" \t\u3000");
    // "Abc  " has its last character at 2 and is cut from 3; a title of blanks alone becomes
    // empty.
    title.erase(end == std::wstring::npos ? 0 : end + 1);
    return title;
}

// How a question names the two saves it compares.
struct Sides {
    const wchar_t* existingLine;
    const wchar_t* droppedLine;
    // These two stand inside the list Differences builds, so they carry no capital and no full
    // stop.
    const wchar_t* existingNewer;
    const wchar_t* droppedNewer;
};

constexpr Sides kCardSides{L"On the card: ", L"Dropped: ", L"date (the save on the card is newer)",
                           L"date (the dropped save is newer)"};
constexpr Sides kFolderSides{L"In the folder: ", L"Dropped: ", L"date (the save in the folder is newer)",
                             L"date (the dropped save is newer)"};
constexpr Sides kExportSides{L"In the folder: ", L"Exported: ", L"date (the save in the folder is newer)",
                             L"date (the exported save is newer)"};
constexpr Sides kImportSides{L"On the card: ", L"Imported: ", L"date (the save on the card is newer)",
                             L"date (the imported save is newer)"};
// The first copy takes the existing side and the second the dropped one, as the second would
// replace the first.
constexpr Sides kCopiesSides{L"First copy: ", L"Second copy: ", L"date (the first copy is newer)",
                             L"date (the second copy is newer)"};

// Ends without a line break, so that the caller can still append the file the save lies in.
std::wstring Line(const wchar_t* where, const std::wstring& label, const SaveSummary& save) {
    return std::wstring(where) + label + L" - " + std::to_wstring(save.blocks) +
           (save.blocks == 1 ? L" block" : L" blocks") + L", saved " + CardDate(save.modified);
}

// a must be the existing save and b the dropped one, or the wrong side is called newer. Only block
// count and date are compared, so "Same blocks and date." says nothing about the data. With 8
// blocks each and dates 100 and 200 on the card's sides, the text is "Differs in: date (the
// dropped save is newer)."
std::wstring Differences(const SaveSummary& a, const SaveSummary& b, const Sides& sides) {
    std::vector<std::wstring> parts;
    if (a.blocks != b.blocks)
        parts.push_back(L"blocks");
    if (a.modified != b.modified)
        parts.push_back(a.modified < b.modified ? sides.droppedNewer : sides.existingNewer);
    if (parts.empty())
        return L"Same blocks and date.";
    std::wstring text = L"Differs in: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? L", " : L"") + parts[i];
    return text + L".";
}

// Both are the one file of one game: what a replace goes by.
std::wstring GameFileLine(const SaveSummary& save) {
    // The line brings its own line break, so a save without a file name leaves no gap in the
    // question.
    return save.fileName.empty() ? L""
                                 : L"The game's file: " + save.fileName + L" (" + save.gameCode + L")\n";
}

// Blocks are checked before files, and only the first shortage is told. An exact fit passes and
// returns empty text. Needing 5 blocks with 3 free ends in "needs 5 blocks, 3 free." files is the
// total the place can hold; it is only printed, never compared.
std::wstring FitRefusal(CardRoom need, CardRoom room, const std::wstring& where, int32_t files) {
    const std::wstring refused = L"The saves do not fit " + where + L" and nothing was written: needs ";
    if (need.blocks > room.blocks)
        return refused + std::to_wstring(need.blocks) + (need.blocks == 1 ? L" block, " : L" blocks, ") +
               std::to_wstring(room.blocks) + L" free.";
    if (need.files > room.files)
        return refused + std::to_wstring(need.files) +
               (need.files == 1 ? L" more file, " : L" more files, ") + std::to_wstring(room.files) +
               L" free of " + std::to_wstring(files) + L".";
    return {};
}
}  // namespace

// entry must point at a whole directory entry, since fields are read at fixed offsets without a
// length check. The file name is decoded in the save's code page, the codes always as Ansi.
SaveSummary SummaryOfSave(const std::wstring& name, const uint8_t* entry, Codepage fallback) {
    const Codepage codepage = SaveCodepage(entry, fallback);
    return {name, GetLE16(entry + CardDirEntry::SECTOR_COUNT), GetLE32(entry + CardDirEntry::MOD_TIME),
            SaveTextToWide(entry + CardDirEntry::FILE_NAME, CardDirEntry::FILE_NAME_LENGTH, codepage),
            SaveTextToWide(entry, CardDirEntry::CODES_LENGTH, Codepage::Ansi)};
}

std::wstring CardOverwriteQuestion(const SaveSummary& existing, const SaveSummary& dropped,
                                   ReplacedIn where) {
    const bool inFolder = where == ReplacedIn::Folder || where == ReplacedIn::FolderByExport;
    // Export is tested before inFolder, which is true for it too; otherwise an exported save would
    // be called dropped.
    const Sides& sides = where == ReplacedIn::FolderByExport ? kExportSides
                         : where == ReplacedIn::CardByImport ? kImportSides
                         : inFolder                          ? kFolderSides
                                                             : kCardSides;
    // A folder's namesake may be a file of another name than the copy would get: it is named.
    const std::wstring existingFile = inFolder && !existing.file.empty() ? L", in " + existing.file : L"";
    const std::wstring droppedFile = dropped.file.empty() ? L"" : L", from " + dropped.file;
    return L"The save " + Trimmed(dropped.name) +
           L" already exists, would you like to overwrite the current entry?\n\n" + GameFileLine(dropped) +
           Line(sides.existingLine, Trimmed(existing.name), existing) + existingFile + L"\n" +
           Line(sides.droppedLine, Trimmed(dropped.name), dropped) + droppedFile + L"\n" +
           Differences(existing, dropped, sides);
}

std::wstring TwoCopiesQuestion(const SaveSummary& first, const std::filesystem::path& firstFile,
                               const SaveSummary& second, const std::filesystem::path& secondFile) {
    // Files of one name from two folders are told apart by their paths.
    const bool alike = firstFile.filename() == secondFile.filename();
    // Two files both called a.sav get their full paths; a.sav and b.sav need only their names.
    auto label = [alike](const std::filesystem::path& file) {
        return Utf8ToWide((alike ? file : file.filename()).string());
    };
    return L"The drop holds two copies of the save " + Trimmed(second.name) +
           L": would you like the second to replace the first?\n\n" + GameFileLine(second) +
           Line(kCopiesSides.existingLine, label(firstFile), first) + L"\n" +
           Line(kCopiesSides.droppedLine, label(secondFile), second) + L"\n" +
           Differences(first, second, kCopiesSides);
}

std::wstring CardFitRefusal(CardRoom need, CardRoom room) {
    return FitRefusal(need, room, L"on the card", dir_entry_count);
}

std::wstring FolderFitRefusal(CardRoom need, CardRoom room, const std::wstring& folder, int32_t files) {
    // folder goes into the sentence as given, and files is the caller's limit, where the card uses
    // its directory's size.
    return FitRefusal(need, room, L"in " + folder, files);
}
