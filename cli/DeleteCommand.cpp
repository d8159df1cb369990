// SPDX-License-Identifier: GPL-3.0-or-later
// delete: saves off the card, highest slot first so that the others keep their numbers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/SystemFile.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "cli/StateKeptFirst.h"

namespace {
// Why freeing a save's chain would damage another save, or empty: the chains meet.
std::string SharedBlocksOf(const RescueReport& report, int32_t dirIndex) {
    // One shared block is reason enough to refuse, so the first match answers; the caller takes
    // the empty string after the loop as no objection.
    for (const RescuedSave& save : report.saves) {
        // A directory index identifies a save only within one directory copy, so saves found
        // through the other copy are passed over. A negative sharedWith means that no block is
        // shared.
        if (save.dirCopy != report.dirCopy || save.dirIndex != dirIndex || save.sharedWith < 0)
            continue;
        return "it shares block " + std::to_string(save.sharedBlock) + " with slot " +
               std::to_string(save.sharedWith) + ", which freeing its blocks would damage";
    }
    return {};
}
}  // namespace

// Checks every slot against the open card before the first change, so one bad slot refuses the
// whole command; the deletions then run and are committed together.
int DeleteCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--yes"}, {"--data-dir"}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (args.positional.empty())
        return UsageError("delete", "give the slots to delete");
    // The set also drops repeats: "3 5 3" becomes 5, 3, so slot 3 is not deleted twice and the
    // closing line counts 2.
    std::set<int32_t, std::greater<>> slots;
    for (const auto& a : args.positional) {
        int32_t slot;
        if (!ParseSlot(a, slot))
            return UsageError("delete", "not a slot number: " + a);
        slots.insert(slot);
    }
    if (int rc = OpenCard(*source); rc != EXIT_OK)
        return rc;
    // A change rewrites the damaged copy: what only it held is then gone for good.
    const RescueReport report = AnalyseCard(InstalledImage(), GetMediumSectors());
    WarnOfDamagedCopies(source->Name(), report);
    for (int32_t slot : slots) {
        CardDirEntry e;
        if (!GetDirEntry(slot, e)) {
            PrintError(NoSlotText(source->Name(), slot, GetFileCount()));
            return EXIT_FAILED;
        }
        if (IsSystemFileEntry(e)) {
            PrintError(source->Name() + ": slot " + std::to_string(slot) + " is the card's system file");
            return EXIT_FAILED;
        }
        // The report goes by directory index, not by slot number, so the slot is translated first.
        if (std::string why = SharedBlocksOf(report, GetSlotDirIndex(slot)); !why.empty()) {
            PrintError(source->Name() + ": slot " + std::to_string(slot) + " could not be deleted: " + why +
                       "; nothing was changed");
            return EXIT_FAILED;
        }
    }
    if (!source->BeginChanges())
        return EXIT_FAILED;
    if (!AgreedToLoseSavesOnlyInDamagedCopies(*source, report, args.Has("--yes")))
        return EXIT_PARTIAL;
    // What it deletes can be had back with restore.
    StateKeptFirst state(args);
    // The state must be kept before the first deletion, while the card still holds every save; if
    // that fails, nothing is deleted.
    if (!DataFolderUsable(args) || !state.Keep(*source))
        return EXIT_FAILED;
    for (int32_t slot : slots) {
        WriteSystemFileSector();
        if (!DeleteCardFile(slot)) {
            PrintError(source->Name() + ": slot " + std::to_string(slot) + " could not be deleted");
            return EXIT_FAILED;
        }
    }
    // Reached only when every slot was deleted: a failure in the loop returns without committing
    // the earlier ones.
    if (!source->Commit())
        return EXIT_FAILED;
    std::printf("%s: deleted %zu, %s; the state before is %s\n", source->Name().c_str(), slots.size(),
                UsableBlocksText().c_str(), state.Before().c_str());
    return EXIT_OK;
}
