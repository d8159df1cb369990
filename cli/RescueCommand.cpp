// SPDX-License-Identifier: GPL-3.0-or-later
// rescue: what can be saved from a card that may be damaged. Nothing is written.
#include <cstdio>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"

int RescueCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--json"}, {}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("rescue", "unexpected argument " + args.positional.front());
    RescueReport report;
    if (int rc = LoadForRescue(*source, report, true); rc != EXIT_OK)
        return rc;
    if (args.Has("--json"))
        PrintFindingsJson(report);
    else
        PrintFindings(source->Name(), report);
    return EXIT_OK;
}
