// SPDX-License-Identifier: GPL-3.0-or-later
// repair: rewrites a damaged card's directory and table so that it opens with its intact saves.
// The card's state before is kept in the history first, so that the repair can be undone.
#include <cstdio>

#include "card/CardImage.h"
#include "card/CardRepair.h"
#include "cli/Args.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "cli/StateKeptFirst.h"
#include "platform/MessageBox.h"

int RepairCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--yes"}, {"--data-dir"}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("repair", "unexpected argument " + args.positional.front());
    if (!DataFolderUsable(args))
        return EXIT_FAILED;
    RescueReport report;
    if (int rc = LoadForRescue(*source, report); rc != EXIT_OK)
        return rc;
    PrintFindings(source->Name(), report);
    const std::string sizeProblem = HeaderSizeProblem(InstalledImage());
    if (!sizeProblem.empty())
        PrintError(source->Name() + ": " + sizeProblem);
    if (report.Sound() && sizeProblem.empty()) {
        std::printf("%s: nothing to repair\n", source->Name().c_str());
        return EXIT_OK;
    }
    // A card image the user protected is refused before anything is asked or kept.
    if (!source->BeginChanges())
        return EXIT_FAILED;
    {
        ScopedAnswer answer(args.Has("--yes"));
        if (AppMessageBox(RepairQuestion(report), MB_YESNO | MB_DEFBUTTON2) != IDYES) {
            PrintError(source->Name() + ": not repaired; nothing was changed");
            return EXIT_PARTIAL;
        }
    }
    StateKeptFirst state(args);
    if (!state.Keep(*source))
        return EXIT_FAILED;
    const std::string& before = state.Before();
    if (RepairInstalledImage() != RepairResult::Repaired) {
        PrintError(source->Name() +
                   ": the repair was cut short; run it again. The card's state before it is " + before + ".");
        return EXIT_FAILED;
    }
    if (!source->Commit())
        return EXIT_FAILED;
    std::printf("%s: repaired, %d saves, %s; the state before is %s\n", source->Name().c_str(),
                GetFileCount(), UsableBlocksText().c_str(), before.c_str());
    return GetFileCount() >= 0 && ReopenImage().Ok() ? EXIT_OK : EXIT_FAILED;
}
