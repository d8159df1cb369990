// SPDX-License-Identifier: GPL-3.0-or-later
// restore: a whole card written from a kept state or an image file, then read back and compared.
// The card's state before is kept in the history first.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "card/CardImage.h"
#include "card/CardRestore.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "cli/StateKeptFirst.h"
#include "history/CardHistory.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "platform/SignalNote.h"

namespace {
struct Restored {
    std::string name;  // how messages name it
    std::string file;  // the file it came from
    std::filesystem::path path;  // the same, as a path
    std::vector<uint8_t> bytes;
};

// A kept state by its name, else an image file of any card size. EXIT_OK, or after printing why
// not: EXIT_UNUSABLE for a name that is neither a state nor a file, or a file that is no card
// image; EXIT_FAILED for one that cannot be read.
int LoadRestoreSource(const std::string& source, const CardHistory& history, Restored& out) {
    if (std::optional<KeptState> s = history.Find(source)) {
        out.name = "the state kept " + CardHistory::LocalTimeText(s->timeMs) + " (" + s->name + ")";
        out.file = PathText(s->path);
        out.path = s->path;
        std::string error;
        if (CardHistory::LoadAsKept(*s, out.bytes, &error))
            return EXIT_OK;
        PrintError(error);
        return EXIT_FAILED;
    }
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(source, ec);
    if (ec) {
        PrintError(source + ": neither a kept state (see torvelin-cli history) nor a readable file");
        return ec == std::errc::no_such_file_or_directory ? EXIT_UNUSABLE : EXIT_FAILED;
    }
    if (CardSectorsOfImage(size) == 0) {
        PrintError(source + ": not a card image (" + std::to_string(size) + " bytes; a card image has " +
                   CardImageSizesText() + " bytes)");
        return EXIT_UNUSABLE;
    }
    out.name = out.file = PathText(source);
    out.path = source;
    // The adapter's medium stands for the whole 8 MiB card.
    out.bytes.assign(size == kMediumBytes ? kWholeCardBytes : static_cast<size_t>(size), 0);
    std::ifstream in(source, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(out.bytes.data()), static_cast<std::streamsize>(size))) {
        PrintError(source + ": cannot read: " + std::strerror(errno ? errno : EIO));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

std::wstring Summary(std::span<const uint8_t> image) {
    return Utf8ToWide(SummaryText(CardHistory::Summarise(image)));
}

struct WriteProgress {
    bool tty = ::isatty(STDERR_FILENO) == 1;
    int shown = -1;
    void operator()(int percent) {
        if (percent == shown || (!tty && percent % 10 != 0))
            return;
        shown = percent;
        std::fprintf(stderr, tty ? "\rwriting the card: %d%%" : "writing the card: %d%%\n", percent);
        if (tty && percent == 100)
            std::fprintf(stderr, "\n");
    }
};
}  // namespace

int RestoreCommand(const std::vector<std::string>& raw) {
    KnownArgs known{{"--yes"}, {"--data-dir"}};
    AddCardSourceOptions(known);
    Args args;
    if (!ParseArgs(raw, known, args))
        return EXIT_UNUSABLE;
    if (args.positional.empty())
        return UsageError("restore", "give the kept state or image file to restore");
    std::string sourceName = args.positional.front();
    args.positional.erase(args.positional.begin());
    std::unique_ptr<CardSource> card = TakeCardSource(args);
    if (!card)
        return EXIT_UNUSABLE;
    if (!args.positional.empty())
        return UsageError("restore", "unexpected argument " + args.positional.front());
    if (!DataFolderUsable(args))
        return EXIT_FAILED;

    CardHistory history(HistoryFolderOf(args));
    Restored restored;
    if (int rc = LoadRestoreSource(sourceName, history, restored); rc != EXIT_OK)
        return rc;
    if (RefusedAsItsOwnSource(card->File(), restored.path, "the image it is restored from"))
        return EXIT_UNUSABLE;
    RescueReport now;
    if (int rc = LoadForRescue(*card, now); rc != EXIT_OK)
        return rc;
    // Refused before anything is asked or written: the image would not fit the card.
    const size_t cardBytes = static_cast<size_t>(card->CardSectors()) * sector_size;
    if (std::string why = RestoreSizeMismatch(restored.bytes.size(), cardBytes); !why.empty()) {
        PrintError(restored.file + ": " + why + " (" + card->Name() + "); not restored, nothing was changed");
        return EXIT_FAILED;
    }
    if (std::string why = RestorePastMedium(restored.bytes, GetMediumSectors()); !why.empty()) {
        PrintError(restored.file + ": " + why + " on " + card->Name() +
                   "; not restored, nothing was changed");
        return EXIT_FAILED;
    }
    // A card image the user protected is refused before anything is asked or kept.
    if (!card->BeginChanges())
        return EXIT_FAILED;
    {
        ScopedAnswer answer(args.Has("--yes"));
        // The names are escaped here, where they go in: the question's own line breaks stay.
        std::wstring question = L"Replace everything on " + Utf8ToWide(TerminalText(card->Name())) + L" (" +
                                Summary(InstalledImage()) + L") with " +
                                Utf8ToWide(TerminalText(restored.name)) + L" (" + Summary(restored.bytes) +
                                L")?" + Utf8ToWide(UnopenableRestoreNote(restored.bytes));
        if (AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) != IDYES) {
            PrintError(card->Name() + ": not restored; nothing was changed");
            return EXIT_PARTIAL;
        }
    }
    StateKeptFirst state(args);
    if (!state.Keep(*card))
        return EXIT_FAILED;
    const std::string& before = state.Before();
    WriteProgress progress;
    std::vector<int32_t> differ;
    const std::string cutShort = card->Name() +
                                 ": the restore was cut short; run it again. The card's state before it is " +
                                 before + ".";
    RestoreResult r = RestoreResult::NoImage;
    {
        // Ended by a signal in between, the card may be empty until the restore runs again.
        platform::SignalNote note("\n" + cutShort + "\n");
        r = WriteWholeCard(
            restored.bytes, [&](int p) { progress(p); }, &differ);
    }
    if (r == RestoreResult::WriteFailed || r == RestoreResult::NoImage) {
        PrintError(cutShort);
        return EXIT_FAILED;
    }
    if (!card->Commit())
        return EXIT_FAILED;
    if (r == RestoreResult::ReadBackFailed) {
        PrintError(card->Name() +
                   ": written, but it could not be read back to be compared; the card's state before is " +
                   before);
        return EXIT_FAILED;
    }
    // Where nothing was read back as it was written (an image file), the card is read again whole.
    if (r == RestoreResult::Written) {
        std::unique_ptr<uint8_t[]> back = NewCardImage(0, card->CardSectors());
        if (!card->ReadBack(back.get()))
            return EXIT_FAILED;
        differ = DifferingSectors(restored.bytes, {back.get(), cardBytes}, GetMediumSectors());
    }
    if (!differ.empty()) {
        std::vector<uint16_t> blocks(differ.begin(), differ.end());
        PrintError(card->Name() + ": read back, the card differs from " + restored.name + " in blocks " +
                   BlockRanges(blocks) + "; the card's state before is " + before);
        return EXIT_FAILED;
    }
    std::printf("%s: restored from %s, read back and compared; the state before is %s\n",
                card->Name().c_str(), restored.name.c_str(), before.c_str());
    if (!RestoreUnopenable(restored.bytes).empty())
        PrintError(card->Name() + ": as " + restored.name +
                   ", it does not open; torvelin-cli repair mends it");
    return EXIT_OK;
}
