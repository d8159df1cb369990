// format: a new card image, or a card wiped as the card browser's Format Card does it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "cli/CardSource.h"
#include "cli/Commands.h"

namespace {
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
    auto source = ParseImageCommand(raw, KnownArgs{{"--force"}, {"--encoding", "--size", "--blocks"}}, args);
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
    uint8_t* image = source->LoadForFormat(newSize, args.Has("--force"));
    if (!image)
        return EXIT_FAILED;
    OpenImage(image, source->CardSectors());  // a card that does not open is formatted all the same
    if (!source->BeginChanges())
        return EXIT_FAILED;
    WriteSystemFileSector();
    if (FormatCard(encoding) != 1)
        return EXIT_FAILED;
    WriteSystemFileSector();
    // Only the 8 MiB card holds the system file.
    if (GetFileCount() != (GetSectorCount() == sector_count ? 1 : 0)) {
        PrintError(source->Name() + ": the format did not take");
        return EXIT_FAILED;
    }
    if (!source->Commit())
        return EXIT_FAILED;
    std::printf("%s: formatted, %d of %d blocks free\n", source->Name().c_str(), GetFreeSectors(),
                GetSectorCount());
    return EXIT_OK;
}
