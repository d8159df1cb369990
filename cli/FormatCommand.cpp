// SPDX-License-Identifier: GPL-3.0-or-later
// format: a new card image, or a card wiped as the card browser's Format Card does it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardRescue.h"
#include "card/SystemFile.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "cli/StateKeptFirst.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"

namespace {
// The saves a format would lose: every file but the card's system file.
int SavesOnCard() {
    int saves = 0;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        CardDirEntry e;
        if (GetDirEntry(slot, e) && !IsSystemFileEntry(e))
            ++saves;
    }
    return saves;
}

// The same on an installed card that does not open: what a rescue could still copy off it. An
// entry counts when its chain is whole, or when it comes from a sound directory copy: the
// entries of a directory no copy of which is sound may be noise (a new file, random bytes).
int SavesARescueFinds(int& intact) {
    const RescueReport report = AnalyseCard(InstalledImage(), GetMediumSectors());
    int saves = 0;
    intact = 0;
    for (const RescuedSave& save : report.saves) {
        if (save.system || !(save.intact || report.dirChosenSound))
            continue;
        ++saves;
        intact += save.intact ? 1 : 0;
    }
    return saves;
}

std::wstring SavesText(int saves) {
    return std::to_wstring(saves) + (saves == 1 ? L" save" : L" saves");
}

// What a format of the installed card loses, asked before it; false when the user keeps it.
// saves: how many it loses.
bool AgreedToLoseTheSaves(const CardSource& source, bool opened, bool yes, int& saves) {
    const std::string name = source.Name();
    int intact = 0;
    saves = opened ? SavesOnCard() : SavesARescueFinds(intact);
    if (saves == 0)
        return true;
    const std::wstring card = Utf8ToWide(TerminalText(name));
    // A card that does not open still holds what a rescue can copy off it; say so before it goes.
    const std::wstring question =
        opened ? L"Formatting " + card + L" erases the " + SavesText(saves) + L" on it. Format it?"
               : card + L" does not open as a card, but a rescue finds " + SavesText(saves) + L" on it (" +
                     std::to_wstring(intact) + L" intact; torvelin-cli rescue lists them). Formatting " +
                     L"erases them. Format it?";
    ScopedAnswer answer(yes);
    if (AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) == IDYES)
        return true;
    std::string refusal =
        name + ": not formatted (--yes formats it and loses " + WideToUtf8(SavesText(saves)) + ")";
    if (!opened)
        refusal += "; export " + source.Argument() + " --all DIR --rescue copies them off first";
    PrintError(refusal);
    return false;
}
}  // namespace

namespace {
// "a card of 1019 blocks (8388608 bytes)": its free blocks on a fresh format, and its size.
std::string CardSizeText(int32_t sectors) {
    return "a card of " + std::to_string(sectors - first_data_sector) + " blocks (" +
           std::to_string(static_cast<int64_t>(sectors) * sector_size) + " bytes)";
}

// The bytes of a card image of the size given as text; 0 for no card's size.
size_t ImageBytesOf(const std::string& text) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || CardSectorsOfImage(n) == 0)
        return 0;
    return static_cast<size_t>(n);
}

// The bytes of the card with the blocks given as text: its free blocks (all but the five system
// blocks) or all of them; 0 for no card's.
size_t ImageBytesOfBlocks(const std::string& text) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n > static_cast<unsigned long long>(max_sector_count))
        return 0;
    const auto blocks = static_cast<int64_t>(n);
    if (IsCardSectorCount(blocks + first_data_sector))
        return static_cast<size_t>(blocks + first_data_sector) * sector_size;
    if (IsCardSectorCount(blocks))
        return static_cast<size_t>(blocks) * sector_size;
    return 0;
}
}  // namespace

int FormatCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(
        raw, KnownArgs{{"--force", "--yes"}, {"--encoding", "--size", "--blocks", "--data-dir"}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("format", "unexpected argument " + args.positional.front());
    uint16_t encoding = 0;
    if (const std::string* e = args.Option("--encoding")) {
        if (*e != "0" && *e != "1")
            return UsageError("format", "--encoding is 0 (ANSI) or 1 (Shift-JIS)");
        encoding = *e == "1" ? 1 : 0;
    }
    size_t newSize = kWholeCardBytes;
    const std::string* size = args.Option("--size");
    const std::string* blocks = args.Option("--blocks");
    if (size && blocks)
        return UsageError("format", "give --size or --blocks, not both");
    if (size) {
        newSize = ImageBytesOf(*size);
        if (newSize == 0)
            return UsageError("format", "--size is " + CardImageSizesText());
    }
    if (blocks) {
        newSize = ImageBytesOfBlocks(*blocks);
        if (newSize == 0)
            return UsageError("format",
                              "--blocks is a card's free blocks (59, 123, 251, 507, 1019, 2043) or "
                              "all its blocks (64 to 2048)");
    }
    std::unique_ptr<uint8_t[]> image = source->LoadForFormat(newSize, args.Has("--force"));
    if (!image)
        return source->LoadFailure();
    // A card keeps its size: a size asked for that is not the card's own is refused before
    // anything is asked or written, not passed over.
    if ((size || blocks) && CardSectorsOfImage(newSize) != source->CardSectors()) {
        PrintError(source->Name() + ": " + CardSizeText(source->CardSectors()) + ", not " +
                   CardSizeText(CardSectorsOfImage(newSize)) + " as " + (size ? "--size" : "--blocks") +
                   " asks; a card keeps its size (format a new file for a card of that size)");
        return EXIT_UNUSABLE;
    }
    // An image the user protected is refused before anything is asked.
    if (!source->BeginChanges())
        return EXIT_FAILED;
    // A card that holds saves is formatted only when the user says so, also one that does not
    // open (installed all the same) but from which a rescue could still copy them.
    const bool opened = OpenImage(std::move(image), source->CardSectors()).Ok();
    // Declined, as a restore or a repair is: nothing failed.
    int saves = 0;
    if (!AgreedToLoseTheSaves(*source, opened, args.Has("--yes"), saves))
        return EXIT_PARTIAL;
    // What it erases can be had back with restore.
    StateKeptFirst state(args);
    if (saves > 0 && (!DataFolderUsable(args) || !state.Keep(*source)))
        return EXIT_FAILED;
    WriteSystemFileSector();
    if (FormatCard(encoding) != 1) {
        PrintError(source->Name() + ": the format failed; the card may hold its old saves or none");
        return EXIT_FAILED;
    }
    WriteSystemFileSector();
    // Only the 8 MiB card holds the system file.
    if (GetFileCount() != (GetSectorCount() == sector_count ? 1 : 0)) {
        PrintError(source->Name() + ": the format did not take");
        return EXIT_FAILED;
    }
    if (!source->Commit())
        return EXIT_FAILED;
    std::printf("%s: formatted, %s%s\n", source->Name().c_str(), UsableBlocksText().c_str(),
                state.Before().empty() ? "" : ("; the state before is " + state.Before()).c_str());
    return EXIT_OK;
}
