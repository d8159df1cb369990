// SPDX-License-Identifier: GPL-3.0-or-later
// repair: rewrites a damaged card's directory and table so that it opens with its intact saves.
#include <cstdio>

#include "card/CardImage.h"
#include "card/CardRepair.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "platform/MessageBox.h"

int RepairCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--yes"}, {}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("repair", "unexpected argument " + args.positional.front());
    RescueReport report;
    if (int rc = LoadForRescue(*source, report); rc != EXIT_OK)
        return rc;
    PrintFindings(source->Name(), report);
    if (report.Sound()) {
        std::printf("%s: nothing to repair\n", source->Name().c_str());
        return EXIT_OK;
    }
    {
        ScopedAnswer answer(args.Has("--yes"));
        if (AppMessageBox(RepairQuestion(report), MB_YESNO) != IDYES) {
            PrintError(source->Name() + ": not repaired; nothing was changed");
            return EXIT_PARTIAL;
        }
    }
    if (!source->BeginChanges())
        return EXIT_FAILED;
    if (RepairInstalledImage() != RepairResult::Repaired) {
        PrintError(source->Name() + ": the repair was cut short; run it again");
        return EXIT_FAILED;
    }
    if (!source->Commit())
        return EXIT_FAILED;
    std::printf("%s: repaired, %d saves, %d of %d blocks free\n", source->Name().c_str(), GetFileCount(),
                GetFreeSectors(), GetSectorCount());
    return GetFileCount() >= 0 && OpenImage(pFlatImage) >= 0 ? EXIT_OK : EXIT_FAILED;
}
