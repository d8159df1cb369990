// SPDX-License-Identifier: GPL-3.0-or-later
// convert: any file wrapped as a ".sav" file.
#include <cstdio>

#include "cli/Args.h"
#include "cli/CliMessageBox.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFormat.h"
#include "saves/SaveNode.h"

namespace {
// A save file in a format import takes, whole or damaged, wrapped as any file becomes an opaque
// save that is not the game's: said before it is wrapped, as the command still wraps any file.
void SayWhenItIsASave(const std::filesystem::path& source) {
    const SaveFileLayout layout = DetectSaveFormat(source);
    if (!layout.IsSave())
        return;
    const std::string wrapped = "; convert wraps it as any file, into an opaque save that is not the game's";
    if (std::string damage = SaveDamageText(TerminalPath(source), layout); !damage.empty()) {
        PrintError(damage + wrapped);
        return;
    }
    PrintError("note: " + TerminalPath(source) + " is already a save file (\"" +
               SaveFormatExtension(layout.format) + "\"), which import takes as it is" + wrapped);
}
}  // namespace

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
    SayWhenItIsASave(source);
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
