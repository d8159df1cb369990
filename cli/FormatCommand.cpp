// format: a new card image, or a card wiped as the card browser's Format Card does it.
#include <cstdio>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"

int FormatCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--force"}, {"--encoding", "--size"}}, args);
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
    OpenImage(image);  // a card that does not open is formatted all the same
    if (!source->BeginChanges())
        return EXIT_FAILED;
    WriteSystemFileSector();
    if (FormatCard(encoding) != 1)
        return EXIT_FAILED;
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
