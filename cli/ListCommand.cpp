// SPDX-License-Identifier: GPL-3.0-or-later
// list: what the card holds.
#include <cstdio>
#include <cstring>

#include "card/CardImage.h"
#include "card/CardRescue.h"
#include "card/SaveText.h"
#include "card/SystemFile.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "cli/SaveFields.h"
#include "platform/Codepage.h"
#include "transfer/MediumReach.h"

namespace {
// Lists the files of the opened card as a table or as JSON. ListCommand opens the card and
// analyses its image, prints warnings about damaged copies and shared blocks, then has ListSlots
// gather one Listed per slot for PrintJson or PrintTable. The gathering and both printers also
// read the current card through global functions, so the card must be open before them and stay
// the same until they finish. The update counter is handed in from the rescue report.
struct Listed {
    int32_t slot;
    CardDirEntry entry;
    std::string code, game, maker, name, comment1, comment2;
    std::wstring title, comment;
    bool system;
    bool beyondMedium = false;
};

std::vector<Listed> ListSlots() {
    std::vector<Listed> out;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        // The values follow the order of the members: slot, nine empty ones from entry to comment,
        // then system. A member added in between shifts them; beyondMedium keeps its default.
        Listed l{slot, {}, {}, {}, {}, {}, {}, {}, {}, {}, false};
        GetDirEntry(slot, l.entry);
        // Starts at the game code and runs for CODES_LENGTH for the table's one code column; the
        // JSON uses game and maker separately.
        l.code = CardText(l.entry.GameCode(), CardDirEntry::CODES_LENGTH);
        l.game = CardText(l.entry.GameCode(), CardDirEntry::GAME_CODE_LENGTH);
        l.maker = CardText(l.entry.MakerCode(), CardDirEntry::MAKER_CODE_LENGTH);
        // Texts in the save's own code page.
        Codepage cp = SaveCodepage(l.entry, CardCodepage(CurrentCard().State().encoding));
        l.name = WideToUtf8(SaveTextToWide(l.entry.FileName(), CardDirEntry::FILE_NAME_LENGTH, cp));
        SaveComments comments = DecodeComments(l.entry, SaveBytes::OnCard(l.entry), cp);
        // The comment lines are kept twice: wide for SaveJsonFields, and as UTF-8 for the fields
        // and columns printed here.
        l.title = comments.line1;
        l.comment = comments.line2;
        l.comment1 = WideToUtf8(comments.line1);
        l.comment2 = WideToUtf8(comments.line2);
        l.system = IsSystemFileEntry(l.entry);
        // A system file is never marked as beyond the medium, as BeyondMedium is asked only about
        // other files.
        l.beyondMedium = !l.system && BeyondMedium(slot);
        out.push_back(std::move(l));
    }
    return out;
}

// Writes the object piece by piece to standard output, so whatever is printed between these calls
// on that stream would break the JSON.
void PrintJson(const std::vector<Listed>& files, uint16_t counter) {
    const CardImageState& card = CurrentCard().State();
    std::printf("{\"encoding\":%u,\"directory_copy\":%u,\"table_copy\":%u,\"update_counter\":%u,",
                card.encoding, card.dir_copy, card.bat_copy, counter);
    std::printf(
        "\"free_blocks\":%d,\"total_blocks\":%d,\"block_size\":%d,\"medium_blocks\":%d,\"medium_free_"
        "blocks\":%d,",
        GetFreeSectors(), GetSectorCount(), GetSectorSize(), GetMediumSectors(), GetUsableFreeSectors());
    std::printf("\"files\":[");
    for (size_t i = 0; i < files.size(); ++i) {
        const Listed& f = files[i];
        // The comma goes before every object but the first, which leaves none after the last and
        // keeps an empty card's array valid.
        std::printf("%s{\"slot\":%d,\"dir_index\":%d,\"game_code\":%s,\"maker_code\":%s,\"file_name\":%s,",
                    i ? "," : "", f.slot, GetSlotDirIndex(f.slot), JsonString(f.game).c_str(),
                    JsonString(f.maker).c_str(), JsonString(f.name).c_str());
        // system_file stays last: scripts match an object by its end.
        std::printf(
            "\"first_sector\":%u,\"blocks\":%u,\"comment1\":%s,\"comment2\":%s,%s,\"beyond_medium\":%s,"
            "\"system_file\":%s}",
            f.entry.FirstSector(), f.entry.SectorCount(), JsonString(f.comment1).c_str(),
            JsonString(f.comment2).c_str(), SaveJsonFields(f.entry, f.title, f.comment).c_str(),
            f.beyondMedium ? "true" : "false", f.system ? "true" : "false");
    }
    std::printf("]}\n");
}

void PrintTable(const std::string& name, const std::vector<Listed>& files, uint16_t counter) {
    const CardImageState& card = CurrentCard().State();
    // Encoding 1 is shown as Shift-JIS and every other value as ANSI; the JSON gives the number
    // itself.
    std::printf("%s: %s, directory %c, table %c, counter %u\n", TerminalText(name).c_str(),
                card.encoding == 1 ? "Shift-JIS" : "ANSI", CopyLetter(static_cast<int32_t>(card.dir_copy)),
                CopyLetter(static_cast<int32_t>(card.bat_copy)), counter);
    std::printf("%s", UsableBlocksText().c_str());
    // Added only when the medium has fewer blocks than the card image. Blocks count from 0, so a
    // medium of 512 blocks holds 0-511.
    if (GetMediumSectors() < GetSectorCount())
        std::printf(" (%d on the medium, which holds blocks 0-%d)", GetUsableFreeSectors(),
                    GetMediumSectors() - 1);
    std::printf("\n\n%-4s %-3s %-6s %6s %5s  %-32s %s\n", "slot", "dir", "code", "blocks", "first",
                "file name", "comment");
    for (const Listed& f : files) {
        // A system file shows a fixed label in place of its comments. For other files a second
        // line that is not empty is joined on, so "A" and "B" become "A / B".
        std::string comment = f.system ? "(system file)" : f.comment1;
        if (!f.system && !f.comment2.empty())
            comment += " / " + f.comment2;
        if (f.beyondMedium)
            comment +=
                " [out of the adapter's reach: blocks past " + std::to_string(GetMediumSectors() - 1) + "]";
        std::printf("%4d %3d %-6s %6u %5u  %-32s %s\n", f.slot, GetSlotDirIndex(f.slot),
                    TerminalText(f.code).c_str(), f.entry.SectorCount(), f.entry.FirstSector(),
                    TerminalText(f.name).c_str(), TerminalText(comment).c_str());
    }
}

}  // namespace

int ListCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--json"}, {}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("list", "unexpected argument " + args.positional.front());
    if (int rc = OpenCard(*source); rc != EXIT_OK)
        return rc;
    // The open passes over a damaged copy without a word: the listing may then lack what only
    // that copy held, which the user is told beside it.
    const RescueReport report = AnalyseCard(InstalledImage(), GetMediumSectors());
    WarnOfDamagedCopies(source->Name(), report);
    WarnOfSharedBlocks(source->Name(), report);
    // The warnings come first and leave the exit code alone: a card with damaged copies is still
    // listed and ends with EXIT_OK.
    std::vector<Listed> files = ListSlots();
    if (args.Has("--json"))
        PrintJson(files, report.CounterInUse());
    else
        PrintTable(source->Name(), files, report.CounterInUse());
    return EXIT_OK;
}
