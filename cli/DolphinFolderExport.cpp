// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DolphinFolderExport.h"

#include <cstdio>
#include <optional>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/SaveText.h"
#include "cli/CardSource.h"
#include "cli/CliMessageBox.h"
#include "cli/CliSupport.h"
#include "cli/ExportTally.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/FolderNode.h"
#include "saves/GciFolderCopy.h"
#include "saves/SaveMessages.h"
#include "transfer/CardDatabase.h"
#include "transfer/GciFolderDrop.h"
#include "transfer/MediumReach.h"

namespace {

// The slot's save read whole; none after the message that names it.
std::optional<SaveContents> ReadSlot(int32_t slot, const std::wstring& title) {
    // Its copy would hold zeros where the medium ends.
    if (BeyondMedium(slot)) {
        PrintError("slot " + std::to_string(slot) + ": " + WideToUtf8(BeyondMediumText(title)));
        return std::nullopt;
    }
    const int32_t size = GetCardFileSize(slot);
    // A negative size must not reach the cast, where it would become a huge allocation; it gives
    // an empty buffer, which the next test rejects.
    std::vector<uint8_t> buffer(size > 0 ? static_cast<size_t>(size) : 0);
    // The size is tested before the read, so a buffer too short for a directory entry is never
    // read into, and the split below stays in range.
    if (size < static_cast<int32_t>(dir_entry_size) || ReadCardFile(slot, buffer.data()) < 0) {
        AppMessageBox(FillText(kExtractDamagedText, title), MB_OK);
        return std::nullopt;
    }
    SaveContents save;
    std::copy_n(buffer.begin(), dir_entry_size, save.entry.begin());
    save.data.assign(buffer.begin() + dir_entry_size, buffer.end());
    return save;
}

bool NamedGci(const std::filesystem::path& name) {
    return SaveFormatOfFileName(name) == SaveFormat::Gci;
}

}  // namespace

// Works in three passes: read every slot into memory, plan the writes for all of them together,
// then write. The plan needs the whole set, as it can refuse it before any file is touched.
int ExportIntoDolphinFolder(const CardSource& source, const std::vector<int32_t>& slots,
                            const FolderNode& folder, const std::filesystem::path& name, bool all, bool yes) {
    ExportTally tally;
    std::vector<GciFolderOffer> offers;
    const Codepage cardCodepage = CardCodepage(CurrentCard().State().encoding);
    for (int32_t slot : slots) {
        CardDirEntry e;
        GetDirEntry(slot, e);
        const std::wstring title = ListedTexts(e).line1;
        std::optional<SaveContents> save = ReadSlot(slot, title);
        // An unreadable save counts as failed and is not offered; the others go on.
        if (!save) {
            tally.Count(ExportOutcome::Failed);
            continue;
        }
        // Must come before the push below, which moves the save's bytes away.
        const SaveSummary summary = SummaryOfSave(title, save->entry.data(), cardCodepage);
        offers.push_back({static_cast<size_t>(slot), std::move(*save), summary,
                          "slot " + std::to_string(slot), NamedGci(name) ? name : std::filesystem::path()});
    }
    // Taken before the offers are moved into the plan. What the plan leaves out counts as skipped:
    // of 5 slots with 1 unreadable, 4 are offered, and 3 writes coming back mean 1 skipped.
    const size_t offered = offers.size();
    bool refused = false;
    std::vector<GciFolderWrite> writes;
    {
        // The answer from --yes holds for the planning only, where the questions are asked; the
        // block ends it before the writes.
        ScopedAnswer answer(yes);
        writes = PlanGciFolderWrites(std::move(offers), folder, refused, ReplacedIn::FolderByExport,
                                     source.File());
    }
    if (refused) {
        PrintError(source.Name() + ": nothing was exported");
        return EXIT_FAILED;
    }
    for (size_t i = writes.size(); i < offered; ++i) tally.Count(ExportOutcome::Skipped);
    for (const GciFolderWrite& w : writes) {
        if (!WriteSaveIntoGciFolder(w.save, w.dest)) {
            tally.Count(ExportOutcome::Failed);
            continue;
        }
        tally.Count(ExportOutcome::Written);
        std::printf("slot %zu -> %s\n", w.index, TerminalPath(w.dest).c_str());
    }
    // Without all there is a single slot, so slots.front() is the one that was skipped.
    if (all)
        tally.PrintSummary(source.Name());
    else if (tally.Skipped())
        PrintError(source.Name() + ": slot " + std::to_string(slots.front()) + " not written into " +
                   WideToUtf8(folder.label) + " (--yes replaces it)");
    // A failure outweighs a skip: EXIT_PARTIAL means that saves were left out but none failed.
    if (tally.Failed())
        return EXIT_FAILED;
    return tally.Skipped() ? EXIT_PARTIAL : EXIT_OK;
}
