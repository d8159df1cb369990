// SPDX-License-Identifier: GPL-3.0-or-later
// dump: the card read from the adapter into an 8 MiB card image file.
#include <cstdio>
#include <memory>
#include <span>

#include "card/CardImage.h"
#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/ReaderSource.h"
#include "platform/AtomicFile.h"
#include "reader/CAU9382.h"

// Reads the whole card into memory and only then writes the file, so a read that fails partway
// leaves a file already under that name untouched. The arguments and the destination are checked
// before the reader is selected, which spares a long read that could not be kept.
int DumpCommand(const std::vector<std::string>& raw) {
    KnownArgs known{{"--force"}, {}};
    AddReaderOptions(known);
    Args args;
    if (!ParseArgs(raw, known, args))
        return EXIT_UNUSABLE;
    if (args.positional.size() != 1)
        return UsageError("dump", "give the one file to write");
    std::filesystem::path out = args.positional.front();
    std::error_code ec;
    // A backup is not replaced by accident.
    if (std::filesystem::exists(out, ec) && !args.Has("--force")) {
        PrintError(TerminalPath(out) + ": not written, it exists (--force replaces it)");
        return EXIT_PARTIAL;
    }
    if (!SelectReader(args))
        return EXIT_UNUSABLE;
    std::string name = ReaderName(args);
    if (!ReaderReady(name))
        return EXIT_FAILED;
    CAU9382 reader;
    const int32_t sectors = CardSectorsOn(reader);
    // The card in the adapter sets the size of both the buffer and the file: 1024 sectors of 8192
    // bytes make 8388608 bytes.
    const size_t bytes = static_cast<size_t>(sectors) * sector_size;
    std::unique_ptr<uint8_t[]> image = NewCardImage(CAU9382::ReadAllBytes(sectors), sectors);
    if (!ReadWholeCard(reader, image.get(), name, sectors))
        return EXIT_FAILED;
    std::string error;
    if (!platform::WriteFileAtomically(out, {std::span<const uint8_t>(image.get(), bytes)}, &error)) {
        PrintError(error);
        return EXIT_FAILED;
    }
    std::printf("%s: the card, %zu bytes\n", TerminalPath(out).c_str(), bytes);
    return EXIT_OK;
}
