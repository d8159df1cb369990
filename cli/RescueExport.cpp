// SPDX-License-Identifier: GPL-3.0-or-later
// export --rescue: saves copied off a card that may not open, as far as the rescue analysis
// trusts them; a damaged save only after a question.
#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

#include "card/CardTexts.h"
#include "card/SaveBytes.h"
#include "card/SaveText.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "cli/ExportTally.h"
#include "cli/ExportedSave.h"
#include "cli/RescueFindings.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/SaveFormat.h"
#include "saves/SaveMessages.h"
#include "transfer/TransferCore.h"

namespace {
using Outcome = ExportOutcome;

bool Ask(const std::wstring& question, bool yes, unsigned type = MB_YESNO) {
    ScopedAnswer answer(yes);
    return AppMessageBox(question, type) == IDYES;
}

// Fewer blocks than its entry counts: the copy holds only what the chain still reaches.
bool InPart(const RescuedSave& save) {
    return save.sectors.size() < std::max<size_t>(save.entry.SectorCount(), 1);
}

// What the question calls a save: its first comment line, read from its own blocks alone, else
// what its entry calls it.
std::wstring QuestionName(const RescuedSave& save, const std::string& c1) {
    return c1.empty() ? EntryLabel(save.entry)
                      : CardTextToWide(reinterpret_cast<const uint8_t*>(c1.data()), c1.size());
}

std::pair<std::string, std::string> RescuedHeaderLines(const RescuedSave& save,
                                                       const std::vector<uint8_t>& file) {
    const std::span<const uint8_t> image = InstalledImage();
    const uint16_t encoding = image.size() >= HEADER_ENCODING + 2 ? GetBE16(&image[HEADER_ENCODING]) : 0;
    const std::span<const uint8_t> data =
        std::span(file).subspan(std::min<size_t>(file.size(), dir_entry_size));
    return HeaderCommentLines(save.entry, SaveBytes::Contiguous(data),
                              SaveCodepage(save.entry, CardCodepage(encoding)));
}

Outcome ExportRescued(const RescuedSave& save, size_t slot, const std::filesystem::path& dest,
                      SaveFormat format, bool yes) {
    std::string c1 = RescuedCommentBytes(save, 0);
    if (save.sectors.empty()) {
        PrintError("slot " + std::to_string(slot) + ": nothing of the save is left to copy (" + save.problem +
                   ")");
        return Outcome::Failed;
    }
    if (!save.intact && !Ask(DamagedSaveQuestion(QuestionName(save, c1), save), yes))
        return Outcome::Skipped;
    std::error_code ec;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(dest, ec));
    if (existed && !Ask(FillText(kOverwriteFileText, Utf8ToWide(TerminalText(PathText(dest)))), yes,
                        MB_YESNO | MB_DEFBUTTON2))
        return Outcome::Skipped;
    std::vector<uint8_t> bytes = RescuedFileBytes(InstalledImage(), save);
    // The lines in the save's own bytes, as the plain export gives the ".sav" header; a copy in
    // part says so in its description too, the save's own bytes staying as they are.
    const auto [line1, line2] = RescuedHeaderLines(save, bytes);
    if (!WriteExportedSave(format, bytes, line1 + InPartMark(save), line2, dest, nullptr,
                           existed ? platform::OnExisting::Replace : platform::OnExisting::Keep))
        return Outcome::Failed;
    const bool inPart = InPart(save);
    std::string note = save.intact ? ""
                       : inPart    ? " (damaged, " + std::to_string(save.sectors.size()) + " of " +
                                      std::to_string(save.entry.SectorCount()) + " blocks)"
                                : " (damaged)";
    std::printf("slot %zu -> %s%s\n", slot, TerminalPath(dest).c_str(), note.c_str());
    return inPart ? Outcome::WrittenInPart : Outcome::Written;
}

// Copies each chain the table holds that no entry reaches off to a file of its raw blocks, so
// that a repair, which frees them, is not the only way on. Asks before replacing a file; the
// number written.
int ExportLostChains(const RescueReport& report, const std::filesystem::path& dir, bool yes,
                     ExportTally& tally) {
    int written = 0;
    for (const LostChain& chain : report.lostChains) {
        const std::filesystem::path dest = dir / LostChainFileName(chain);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(dest, ec)) &&
            !Ask(FillText(kOverwriteFileText, Utf8ToWide(TerminalText(PathText(dest)))), yes,
                 MB_YESNO | MB_DEFBUTTON2))
            continue;
        const std::vector<uint8_t> bytes = LostChainBytes(InstalledImage(), chain);
        std::string why;
        if (!platform::WriteFileAtomically(dest, {std::span<const uint8_t>(bytes)}, &why)) {
            PrintError(TerminalPath(dest) + ": could not be written (" + why + ")");
            tally.Count(Outcome::Failed);
            continue;
        }
        ++written;
        std::printf("lost chain from block %u -> %s (%s of raw data; no entry names its save)\n",
                    chain.sectors.front(), TerminalPath(dest).c_str(),
                    CountOf(chain.sectors.size(), "block", "blocks").c_str());
    }
    return written;
}

int ExitStatus(Outcome o) {
    switch (o) {
        case Outcome::Written:
            return EXIT_OK;
        case Outcome::WrittenInPart:
            return EXIT_IN_PART;
        case Outcome::Skipped:
            return EXIT_PARTIAL;
        case Outcome::Failed:
            break;
    }
    return EXIT_FAILED;
}
}  // namespace

int ExportRescuedSaves(CardSource& source, const Args& args, SaveFormat format) {
    bool all = args.Has("--all"), yes = args.Has("--yes");
    RescueReport report;
    if (int rc = LoadForRescue(source, report, true); rc != EXIT_OK)
        return rc;
    if (!all) {
        size_t slot = 0;
        int32_t parsed = -1;
        if (!ParseSlot(args.positional[0], parsed) || static_cast<size_t>(parsed) >= report.saves.size()) {
            PrintError(
                source.Name() + ": no slot " + args.positional[0] + " (rescue finds " +
                std::to_string(report.saves.size()) +
                (report.saves.empty() ? "" : ": slots 0 to " + std::to_string(report.saves.size() - 1)) +
                ")");
            return EXIT_FAILED;
        }
        slot = static_cast<size_t>(parsed);
        if (report.saves[slot].system) {
            PrintError(source.Name() + ": slot " + std::to_string(slot) + " is the card's system file");
            return EXIT_FAILED;
        }
        return ExitStatus(ExportRescued(report.saves[slot], slot, args.positional[1], format, yes));
    }
    std::filesystem::path dir = args.positional[0];
    std::vector<CardDirEntry> exported;
    for (const RescuedSave& s : report.saves)
        if (!s.system)
            exported.push_back(s.entry);
    if (ExportWouldReplaceImage(exported, dir, format, source.File()))
        return EXIT_UNUSABLE;
    if (!ExportTally::MakeFolder(dir))
        return EXIT_FAILED;
    ExportTally tally;
    for (size_t i = 0; i < report.saves.size(); ++i) {
        const RescuedSave& s = report.saves[i];
        // Every save but the system file, also one without a first comment line.
        if (s.system)
            continue;
        // A copy in part is named so, never as the whole save a later backup could be taken for.
        std::string name = WithInPartMark(ExportName(s.entry, format), s).string();
        if (!tally.ClaimName(i, name))
            continue;
        tally.Count(ExportRescued(s, i, dir / name, format, yes));
    }
    const int chains = ExportLostChains(report, dir, yes, tally);
    tally.PrintSummary(source.Name());
    if (chains > 0)
        std::printf("%s: copied off %s the table still holds but no entry reaches, as raw data\n",
                    source.Name().c_str(), CountOf(static_cast<size_t>(chains), "chain", "chains").c_str());
    if (tally.Failed())
        return EXIT_FAILED;
    // A copy in part is the worse news than a save the answers left out.
    if (tally.InPart())
        return EXIT_IN_PART;
    return tally.Skipped() ? EXIT_PARTIAL : EXIT_OK;
}
