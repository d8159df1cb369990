// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RescueFindings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "card/CardImage.h"
#include "card/CardRepair.h"
#include "card/CardTexts.h"
#include "cli/CliMessageBox.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "transfer/TransferCore.h"

// Loads a card image, has it analysed and turns the resulting report into text, JSON, warnings or
// a question to the user. LoadForRescue comes first: it installs the image as the current card and
// fills the report from it. The printing functions then take the report, but go back to the
// installed image for the header's size field and the saves' comment lines, so the two must belong
// together. Calling OpenImage for another card in between would mix the findings of one with the
// bytes of the other.
int LoadForRescue(CardSource& source, RescueReport& report, bool cutShort) {
    std::unique_ptr<uint8_t[]> image = cutShort ? source.LoadCutShort() : source.Load();
    if (!image)
        return source.LoadFailure();
    OpenImage(std::move(image), source.CardSectors());  // installed whatever it finds, at the card's own size
    // Fewer sectors in the image than on the card means that the end is absent, so the analysis is
    // told both sizes. The installed image is used because the local pointer was moved from above.
    report = source.ImageSectors() < source.CardSectors()
                 ? AnalyseCutCard(InstalledImage(), source.CardSectors(), source.ImageSectors())
                 : AnalyseCard(InstalledImage(), GetMediumSectors());
    return EXIT_OK;
}

// The span owns nothing, so fetch it again after another image is opened instead of keeping it.
std::span<const uint8_t> InstalledImage() {
    return CurrentCard().View();
}

std::string RescuedCommentBytes(const RescuedSave& save, int line) {
    std::vector<uint8_t> bytes = RescuedFileBytes(InstalledImage(), save);
    size_t at = dir_entry_size + save.entry.CommentOffset() + (line ? comment_line_size : 0);
    uint8_t text[comment_line_size] = {};
    // A damaged save may end before or within its comment. Bytes past the end stay zero, so the
    // result is then shorter or empty.
    for (size_t i = 0; i < comment_line_size && at + i < bytes.size(); ++i)
        text[i] = FilterCommentByte(bytes[at + i]);
    // A line that fills all its bytes without a zero loses its last one, so the string is at most
    // comment_line_size - 1 bytes long.
    text[comment_line_size - 1] = std::memchr(text, 0, comment_line_size) ? text[comment_line_size - 1] : 0;
    return std::string(reinterpret_cast<const char*>(text),
                       strnlen(reinterpret_cast<const char*>(text), comment_line_size));
}

std::string RescuedComment(const RescuedSave& save, int line) {
    std::string text = RescuedCommentBytes(save, line);
    return CardText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string SaveStatusText(const RescuedSave& save) {
    // Tested before the plain intact case, because an entry taken from a damaged copy gets this
    // text alone, without the word "intact" put in front.
    if (save.intact && save.entryFromDamagedCopy)
        return OnlyInDamagedCopyText(save);
    if (save.intact)
        return save.onlyIn.empty() ? "intact" : "intact (" + OnlyInDamagedCopyText(save) + ")";
    return save.Mendable() ? "damaged, recoverable: " + save.problem + "; repair keeps it with " + save.mend
                           : "damaged: " + save.problem;
}

// Joins neighbouring blocks that count up by one and keeps the order given: 5, 6, 7, 9 becomes
// "5-7, 9", while 7, 6 stays "7, 6". An empty list gives an empty string.
std::string BlockRanges(const std::vector<uint16_t>& blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size();) {
        // j moves to the last block of the run starting at i. The sum blocks[j] + 1 is computed as
        // int, so 65535 does not wrap round to match a following 0.
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        if (!out.empty())
            out += ", ";
        out += std::to_string(blocks[i]);
        if (j > i)
            out += "-" + std::to_string(blocks[j]);
        i = j + 1;
    }
    return out;
}

namespace {
// copies must point to two findings. They are listed in array order, whichever is in use, and
// chosen is a sector like the ones in the findings, since CopyLetter names both.
std::string CopiesText(const CopyFinding* copies, int32_t chosen) {
    std::string out;
    for (int i = 0; i < 2; ++i) {
        const CopyFinding& c = copies[i];
        out += std::string(i ? ", " : "") + CopyLetter(c.sector) + " (counter " + std::to_string(c.counter) +
               ", " + (c.sound ? "sound" : "damaged") + ")";
    }
    return out + ": using " + CopyLetter(chosen);
}

std::string CopiesJson(const CopyFinding* copies, int32_t chosen) {
    std::string out = std::string("{\"using\":\"") + CopyLetter(chosen) + "\",\"copies\":[";
    for (int i = 0; i < 2; ++i)
        out += std::string(i ? "," : "") + "{\"copy\":\"" + CopyLetter(copies[i].sector) +
               "\",\"counter\":" + std::to_string(copies[i].counter) +
               ",\"sound\":" + (copies[i].sound ? "true" : "false") + "}";
    return out + "]}";
}
// "2 intact saves, 1 only in a damaged copy, 1 damaged (1 recoverable); no lost blocks": the
// saves counted as repair's question counts them, the system file apart.
std::string CountsText(const RescueReport& r) {
    const auto mendable = std::count_if(r.saves.begin(), r.saves.end(),
                                        [](const auto& s) { return !s.system && s.Mendable(); });
    std::string out = CountOf(static_cast<size_t>(r.IntactCount()), "intact save", "intact saves");
    if (r.OnlyInDamagedCount() > 0)
        out += ", " + std::to_string(r.OnlyInDamagedCount()) + " only in a damaged copy";
    out += ", " + std::to_string(r.DamagedCount()) + " damaged";
    if (mendable)
        out += " (" + std::to_string(mendable) + " recoverable)";
    // An intact system file goes unmentioned; only a damaged one adds to the line.
    if (std::any_of(r.saves.begin(), r.saves.end(), [](const auto& s) { return s.system && !s.intact; }))
        out += ", the system file damaged";
    return out + "; " + (r.lostSectors.empty() ? std::string("no lost blocks") : LostChainsText(r));
}

// What is wrong with the card's structure, as check names it: the header's size field too.
std::vector<std::string> ProblemsOf(const RescueReport& r, const std::string& sizeProblem) {
    // The report knows nothing of the size field, so its problem is added here, in front of the
    // others, for the text and the JSON alike.
    std::vector<std::string> problems = r.StructureProblems();
    if (!sizeProblem.empty())
        problems.insert(problems.begin(), sizeProblem);
    return problems;
}
}  // namespace

void PrintFindings(const std::string& name, const RescueReport& r) {
    // As check sees the header: its size field must be the card's too.
    const std::string sizeProblem = HeaderSizeProblem(InstalledImage());
    std::printf("%s: %s\n", TerminalText(name).c_str(),
                r.Sound() && sizeProblem.empty() ? "sound" : "damaged");
    // A wrong checksum takes precedence on this line. A size field that is wrong too still shows
    // up among the problem lines below.
    std::printf("header: %s\n", !r.headerSound        ? "checksum wrong"
                                : sizeProblem.empty() ? "sound"
                                                      : "size field wrong");
    std::printf("directory: %s\n", CopiesText(r.directories, r.dirCopy).c_str());
    std::printf("table: %s\n", CopiesText(r.tables, r.batCopy).c_str());
    for (const std::string& p : ProblemsOf(r, sizeProblem)) std::printf("problem: %s\n", p.c_str());
    std::printf("%s\n\n", CountsText(r).c_str());
    std::printf("%-4s %-3s %-6s %6s %5s  %-32s %s\n", "slot", "dir", "code", "blocks", "first", "file name",
                "status");
    // The slot is the index in report.saves, the same number export --rescue takes. The system
    // file is listed too, so that the slots after it keep their numbers; dir is the separate
    // directory index.
    for (size_t i = 0; i < r.saves.size(); ++i) {
        const RescuedSave& s = r.saves[i];
        const uint8_t* b = s.entry.bytes.data();
        std::printf(
            "%4zu %3d %-6s %6u %5u  %-32s %s%s\n", i, s.dirIndex, TerminalText(CardText(b, 6)).c_str(),
            s.entry.SectorCount(), s.entry.FirstSector(),
            TerminalText(CardText(b + CardDirEntry::FILE_NAME, CardDirEntry::FILE_NAME_LENGTH)).c_str(),
            SaveStatusText(s).c_str(), s.system ? " (system file)" : "");
    }
    if (r.lostChains.empty())
        return;
    std::printf("\n%s (export --rescue copies each off as a file of raw data blocks; repair frees them):\n",
                LostChainsText(r).c_str());
    // front() needs each chain to hold at least one block.
    for (const LostChain& c : r.lostChains)
        std::printf("  from block %u: %s (%s)%s\n", c.sectors.front(),
                    CountOf(c.sectors.size(), "block", "blocks").c_str(), BlockRanges(c.sectors).c_str(),
                    c.ends ? "" : ", its last link broken");
}

// Writes a single object piece by piece, so nothing else may go to stdout until the last printf.
// Here header_sound is false for a wrong checksum and for a wrong size field; the problems list
// tells which.
void PrintFindingsJson(const RescueReport& r) {
    const std::string sizeProblem = HeaderSizeProblem(InstalledImage());
    std::printf("{\"sound\":%s,\"header_sound\":%s,\"directory\":%s,\"table\":%s,\"problems\":[",
                r.Sound() && sizeProblem.empty() ? "true" : "false",
                r.headerSound && sizeProblem.empty() ? "true" : "false",
                CopiesJson(r.directories, r.dirCopy).c_str(), CopiesJson(r.tables, r.batCopy).c_str());
    std::vector<std::string> problems = ProblemsOf(r, sizeProblem);
    for (size_t i = 0; i < problems.size(); ++i)
        std::printf("%s%s", i ? "," : "", JsonString(problems[i]).c_str());
    std::printf("],\"saves\":[");
    for (size_t i = 0; i < r.saves.size(); ++i) {
        const RescuedSave& s = r.saves[i];
        const uint8_t* b = s.entry.bytes.data();
        // blocks is what the entry claims, blocks_recovered what was found: an entry of 8 blocks
        // with 5 reached gives 8 and 5. The temporary strings behind the c_str() calls live until
        // the whole printf call ends, so they need no variables.
        std::printf(
            "%s{\"slot\":%zu,\"dir_index\":%d,\"game_code\":%s,\"maker_code\":%s,\"file_name\":%s,\"first_"
            "sector\":%u,"
            "\"blocks\":%u,\"blocks_recovered\":%zu,\"intact\":%s,\"system_file\":%s,\"problem\":%s,"
            "\"comment1\":%s,\"comment2\":%s,\"repair_keeps\":%s,\"mend\":%s,\"only_in_damaged_copy\":%s,"
            "\"entry_from_damaged_copy\":%s,\"name_in_sound_copy\":%s}",
            i ? "," : "", i, s.dirIndex, JsonString(CardText(b, 4)).c_str(),
            JsonString(CardText(b + 4, 2)).c_str(),
            JsonString(CardText(b + CardDirEntry::FILE_NAME, CardDirEntry::FILE_NAME_LENGTH)).c_str(),
            s.entry.FirstSector(), s.entry.SectorCount(), s.sectors.size(), s.intact ? "true" : "false",
            s.system ? "true" : "false", JsonString(s.problem).c_str(),
            JsonString(RescuedComment(s, 0)).c_str(), JsonString(RescuedComment(s, 1)).c_str(),
            s.Kept() ? "true" : "false", JsonString(s.mend).c_str(), JsonString(s.onlyIn).c_str(),
            s.entryFromDamagedCopy ? "true" : "false", JsonString(s.nameInSoundCopy).c_str());
    }
    // The lost blocks come first as one flat list, then grouped into chains, where "ends" is false
    // for a chain whose last link is broken.
    std::printf("],\"lost_blocks\":[");
    for (size_t i = 0; i < r.lostSectors.size(); ++i) std::printf("%s%u", i ? "," : "", r.lostSectors[i]);
    std::printf("],\"lost_chains\":[");
    for (size_t i = 0; i < r.lostChains.size(); ++i) {
        std::printf("%s{\"first\":%u,\"file\":%s,\"ends\":%s,\"blocks\":[", i ? "," : "",
                    r.lostChains[i].sectors.front(), JsonString(LostChainFileName(r.lostChains[i])).c_str(),
                    r.lostChains[i].ends ? "true" : "false");
        for (size_t k = 0; k < r.lostChains[i].sectors.size(); ++k)
            std::printf("%s%u", k ? "," : "", r.lostChains[i].sectors[k]);
        std::printf("]}");
    }
    std::printf("]}\n");
}

// Puts all structure problems into one warning, separated by semicolons, and prints nothing when
// there are none. The header's size field is not looked at here.
void WarnOfDamagedCopies(const std::string& name, const RescueReport& report) {
    const std::vector<std::string> problems = report.StructureProblems();
    if (problems.empty())
        return;
    std::string text = TerminalText(name) + ": warning:";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : " ") + problems[i];
    PrintError(text + " (check tells more)");
}

std::vector<std::string> SharedBlockProblems(const RescueReport& report) {
    std::vector<std::string> out;
    for (size_t i = 0; i < report.saves.size(); ++i) {
        // A negative value means that the save shares no block. If slots 2 and 5 name each other,
        // slot 2 is passed over and slot 5 reports the pair; if only slot 2 names slot 5, slot 2
        // reports it.
        const int32_t other = report.saves[i].sharedWith;
        // Each pair once, also when only one of the two names the other.
        if (other < 0 || (static_cast<size_t>(other) > i &&
                          report.saves[static_cast<size_t>(other)].sharedWith == static_cast<int32_t>(i)))
            continue;
        out.push_back("slot " + std::to_string(i) + " and slot " + std::to_string(other) + " share block " +
                      std::to_string(report.saves[i].sharedBlock));
    }
    return out;
}

void WarnOfSharedBlocks(const std::string& name, const RescueReport& report) {
    for (const std::string& p : SharedBlockProblems(report))
        PrintError(TerminalText(name) + ": warning: " + p + " (check tells more)");
}

// For callers without a report: runs a full analysis of the installed image, which must therefore
// be loaded already.
void WarnOfDamagedCopies(const std::string& name) {
    WarnOfDamagedCopies(name, AnalyseCard(InstalledImage(), GetMediumSectors()));
}

// Returns true without asking when no save would be lost. On false the caller must stop before
// changing the card, as the message has already said that nothing was changed.
bool AgreedToLoseSavesOnlyInDamagedCopies(const CardSource& source, const RescueReport& report, bool yes) {
    if (report.OnlyInDamagedCopies().empty())
        return true;
    const std::string name = source.Name();
    // Argument() gives what the user would type, not the display name: for the adapter itself the
    // advice reads "export --reader --all DIR --rescue".
    const std::wstring card = Utf8ToWide(TerminalText(source.Argument()));
    const std::wstring advice =
        L"Copy them off first with \"torvelin-cli export " + card +
        L" --all DIR --rescue\", or put them back on the card with \"torvelin-cli repair " + card + L"\".";
    // Has to be a named variable: a temporary would be gone before the message box asks.
    ScopedAnswer answer(yes);
    if (AppMessageBox(OnlyInDamagedCopyQuestion(report, advice), MB_YESNO | MB_DEFBUTTON2) == IDYES)
        return true;
    PrintError(TerminalText(name) + ": nothing was changed (--yes makes the change and loses them)");
    return false;
}
