// SPDX-License-Identifier: GPL-3.0-or-later
// convert: any file wrapped as a ".sav" file.
#include <cstdio>

#include "cli/Args.h"
#include "cli/CliMessageBox.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveNode.h"

int ConvertCommand(const std::vector<std::string>& raw) {
    Args args;
    if (!ParseArgs(raw, KnownArgs{{"--yes"}, {}}, args))
        return EXIT_UNUSABLE;
    if (args.positional.size() != 2)
        return UsageError("convert", "give the source and the destination");
    std::filesystem::path source = args.positional[0], dest = args.positional[1];
    if (const std::string why = platform::WhyNotReadable(source); !why.empty()) {
        PrintError(TerminalPath(source) + ": " + why);
        return EXIT_FAILED;
    }
    if (RefusedAsItsOwnSource(dest, source, "the file it is converted from"))
        return EXIT_UNUSABLE;
    ScopedAnswer answer(args.Has("--yes"));
    std::string error;
    if (!SaveNode::ConvertForeignFile(source, dest, &error)) {
        // No cause: the question before replacing dest was answered No, as export's is.
        if (error.empty()) {
            PrintError(TerminalPath(dest) + ": not written (--yes replaces it)");
            return EXIT_PARTIAL;
        }
        PrintError(TerminalPath(dest) + ": not written" + (error.empty() ? "" : ": " + error));
        return EXIT_FAILED;
    }
    std::printf("%s: written\n", TerminalPath(dest).c_str());
    return EXIT_OK;
}
