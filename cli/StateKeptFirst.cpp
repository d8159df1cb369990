// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StateKeptFirst.h"

#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "history/CardHistory.h"

// Stores the installed image in the history once per object: later calls return true at once,
// while a failure leaves kept_ unset, so a further call tries again.
bool StateKeptFirst::Keep(const CardSource& source, bool nothingChanged) {
    if (kept_)
        return true;
    CardHistory history(HistoryFolderOf(args_));
    std::string error, kept;
    // A state the history already held counts as kept too.
    if (history.Keep(InstalledImage(), &error, &kept) == CardHistory::KeepResult::Failed) {
        PrintError(source.Name() + ": the card's state could not be kept first (" + error + ")" +
                   (nothingChanged ? "; nothing was changed" : ""));
        return false;
    }
    kept_ = true;
    // The history names the state that holds the card, new or kept before.
    before_ = "kept as " + kept;
    return true;
}
