// format: a new card image, or a card wiped as the card browser's Format Card does it.
#include <cstdio>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/SystemFile.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"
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
}  // namespace

int FormatCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--force", "--yes"}, {"--encoding", "--size"}}, args);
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
    if (const std::string* s = args.Option("--size")) {
        if (*s == std::to_string(kMediumBytes))
            newSize = kMediumBytes;
        else if (*s != std::to_string(kWholeCardBytes))
            return UsageError("format", "--size is " + std::to_string(kWholeCardBytes) + " or " +
                                            std::to_string(kMediumBytes));
    }
    uint8_t* image = source->LoadForFormat(newSize, args.Has("--force"));
    if (!image)
        return EXIT_FAILED;
    // A card that does not open is formatted all the same; one that holds saves only when the
    // user says so.
    if (OpenImage(image) >= 0) {
        if (int saves = SavesOnCard(); saves > 0) {
            ScopedAnswer answer(args.Has("--yes"));
            std::wstring question = L"Formatting " + Utf8ToWide(source->Name()) + L" erases the " +
                                    std::to_wstring(saves) + (saves == 1 ? L" save" : L" saves") +
                                    L" on it. Format it?";
            if (AppMessageBox(question, MB_YESNO) != IDYES) {
                PrintError(source->Name() + ": not formatted (--yes formats it and loses " +
                           std::to_string(saves) + (saves == 1 ? " save)" : " saves)"));
                return EXIT_FAILED;
            }
        }
    }
    if (!source->BeginChanges())
        return EXIT_FAILED;
    WriteSystemFileSector();
    if (FormatCard(encoding) != 1) {
        PrintError(source->Name() + ": the format failed; the card may hold its old saves or none");
        return EXIT_FAILED;
    }
    WriteSystemFileSector();
    if (GetFileCount() != 1) {
        PrintError(source->Name() + ": the format did not take");
        return EXIT_FAILED;
    }
    if (!source->Commit())
        return EXIT_FAILED;
    std::printf("%s: formatted, %d of %d blocks free\n", source->Name().c_str(), GetFreeSectors(),
                GetSectorCount());
    return EXIT_OK;
}
