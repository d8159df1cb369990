// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CardSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include "card/CardImage.h"
#include "card/CardRescue.h"
#include "cli/Args.h"
#include "cli/ReaderSource.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/FileLock.h"
#include "transfer/KeptSaves.h"

namespace {
// A card image file: a whole card of any size (8,388,608 bytes for the 8 MiB card) or 8,192,000
// (sectors 0-999 of the 8 MiB card, as the adapter's medium holds them). Changes go to a new file
// beside it that is renamed over it, so a failure never leaves it half written.
class ImageFileSource : public CardSource {
public:
    explicit ImageFileSource(std::filesystem::path path) : path_(std::move(path)) {}

    std::string Name() const override { return TerminalPath(path_); }
    std::filesystem::path File() const override { return path_; }

    std::unique_ptr<uint8_t[]> Load() override { return Read(false, 0, false); }
    std::unique_ptr<uint8_t[]> LoadCutShort() override { return Read(false, 0, false, true); }
    std::unique_ptr<uint8_t[]> LoadForFormat(size_t newSize, bool force) override {
        return Read(true, newSize, force);
    }

    // A file the user protected is refused before any question or change.
    bool BeginChanges() override {
        if (RefusedAsKeptState(path_))
            return false;
        std::string why = platform::WhyNotWritable(path_);
        if (why.empty())
            return true;
        PrintError("cannot change the image: " + why);
        return false;
    }

    bool Commit() override {
        if (!CurrentCard().IsOpen() || size_ == 0)
            return false;
        if (cutSectors_ > 0) {
            PrintError(Name() + ": the image is cut short; nothing is written to it");
            return false;
        }
        std::string error;
        if (!platform::WriteFileAtomically(path_, {std::span<const uint8_t>(CurrentCard().Bytes(), size_)},
                                           &error)) {
            PrintError("could not write the image: " + error);
            return false;
        }
        return true;
    }

    bool ReadBack(uint8_t* image) override {
        std::ifstream in(path_, std::ios::binary);
        if (!in || !in.read(reinterpret_cast<char*>(image), static_cast<std::streamsize>(size_))) {
            PrintError(Name() + ": cannot read: " + std::strerror(errno ? errno : EIO));
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<uint8_t[]> Read(bool forFormat, size_t newSize, bool force, bool cutOk = false) {
        std::error_code ec;
        auto status = std::filesystem::status(path_, ec);
        // A link loop or a folder we may not enter is not a missing file.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            PrintError(Name() + ": " + ec.message());
            return nullptr;
        }
        if (!std::filesystem::exists(status)) {
            if (forFormat)
                return Fresh(newSize);
            failure_ = EXIT_UNUSABLE;
            PrintError(Name() + ": no such file");
            return nullptr;
        }
        // A folder, a pipe or a device is no card image, as a file of the wrong size is not.
        if (!std::filesystem::is_regular_file(status)) {
            failure_ = EXIT_UNUSABLE;
            PrintError(Name() + ": not a regular file");
            return nullptr;
        }
        // Held until the command ends: no other program changes the image in between.
        std::string why;
        if (!lock_.Lock(path_, platform::FileLock::kWait, why)) {
            PrintError(Name() + ": " + why);
            return nullptr;
        }
        struct stat st;
        if (::fstat(lock_.Fd(), &st) != 0) {
            PrintError(Name() + ": " + std::strerror(errno));
            return nullptr;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const int32_t cutCard = cutOk && size != kMediumBytes ? CardOfCutImage(size) : 0;
        if (CardSectorsOfImage(size) == 0 && cutCard == 0) {
            failure_ = EXIT_UNUSABLE;
            if (forFormat && force)
                return Fresh(newSize);
            PrintError(Name() + ": not a card image (" + std::to_string(size) + " bytes; a card image has " +
                       CardImageSizesText() + " bytes)" + (forFormat ? "; --force replaces it" : ""));
            // A card image cut short still holds the saves in what is left of it.
            if (!forFormat && CardOfCutImage(size) != 0) {
                const std::string card = TerminalText(Argument());
                PrintError("if it is a card image cut short: torvelin-cli rescue " + card +
                           " lists what is left of it, torvelin-cli export " + card +
                           " --all DIR --rescue copies it off");
            }
            return nullptr;
        }
        std::unique_ptr<uint8_t[]> image =
            NewCardImage(static_cast<size_t>(size), cutCard ? cutCard : CardSectorsOfImage(size));
        for (size_t done = 0; done < size;) {
            ssize_t n = ::pread(lock_.Fd(), image.get() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                PrintError(Name() + ": cannot read: " + std::strerror(n < 0 ? errno : EIO));
                return nullptr;
            }
            done += static_cast<size_t>(n);
        }
        Use(static_cast<size_t>(size), cutCard);
        return image;
    }

    // The sectors of the card a file of size bytes was cut from: the size its header names when the
    // header is sound and that card is longer (a file cut at a smaller card's size too), else, for
    // a file of no card's size, the smallest card longer than it; 0 for a whole card, a file too
    // short to hold the directory and table, or one too long.
    int32_t CardOfCutImage(uint64_t size) {
        if (size < static_cast<uint64_t>(first_data_sector) * sector_size ||
            size >= static_cast<uint64_t>(max_sector_count) * sector_size)
            return 0;
        uint8_t header[sector_size];
        if (::pread(lock_.Fd(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
            return 0;
        const int64_t named = static_cast<int64_t>(GetBE16(header + HEADER_SIZE_MBIT)) * sectors_per_mbit;
        if (HeaderSound(header) && IsCardSectorCount(named) &&
            static_cast<uint64_t>(named) * sector_size > size)
            return static_cast<int32_t>(named);
        if (CardSectorsOfImage(size) != 0)
            return 0;
        int32_t n = min_sector_count;
        while (static_cast<uint64_t>(n) * sector_size <= size) n *= 2;
        return n;
    }

    std::unique_ptr<uint8_t[]> Fresh(size_t size) {
        Use(size);
        return NewCardImage(0, sectors_);
    }

    void Use(size_t size, int32_t cutCard = 0) {
        size_ = size;
        sectors_ = cutCard ? cutCard : CardSectorsOfImage(size);
        cutSectors_ = cutCard ? static_cast<int32_t>(size / sector_size) : 0;
        SetMediumSectors(size == kMediumBytes ? medium_sector_count : sectors_);
    }

    int32_t CardSectors() const override { return sectors_ ? sectors_ : sector_count; }
    int32_t ImageSectors() const override { return cutSectors_ ? cutSectors_ : CardSectors(); }

    std::filesystem::path path_;
    size_t size_ = 0;
    int32_t sectors_ = 0;
    int32_t cutSectors_ = 0;  // the sectors a file cut short holds whole; 0 for a whole card
    platform::FileLock lock_;
};
}  // namespace

int32_t CardSectorsOfImage(uint64_t size) {
    if (size == kMediumBytes)
        return sector_count;
    if (size % sector_size != 0 || !IsCardSectorCount(static_cast<int64_t>(size / sector_size)))
        return 0;
    return static_cast<int32_t>(size / sector_size);
}

void AddCardSourceOptions(KnownArgs& known) {
    AddReaderOptions(known);
}

std::unique_ptr<CardSource> ParseImageCommand(const std::vector<std::string>& raw, KnownArgs known,
                                              Args& args) {
    AddCardSourceOptions(known);
    if (!ParseArgs(raw, known, args))
        return nullptr;
    return TakeCardSource(args);
}

std::unique_ptr<CardSource> TakeCardSource(Args& args) {
    if (ReaderChosen(args))
        return MakeReaderSource(args);
    if (args.positional.empty()) {
        PrintError("no card image given");
        return nullptr;
    }
    std::filesystem::path path = args.positional.front();
    args.positional.erase(args.positional.begin());
    return std::make_unique<ImageFileSource>(std::move(path));
}

std::string UnopenedCardAdvice(const CardSource& source) {
    const std::string card = TerminalText(source.Argument());
    return "torvelin-cli rescue " + card + " shows what can be got off it, torvelin-cli export " + card +
           " --all DIR --rescue copies it off, torvelin-cli repair " + card + " mends it";
}

int OpenCard(CardSource& source) {
    std::unique_ptr<uint8_t[]> image = source.Load();
    if (!image)
        return source.LoadFailure();
    const OpenOutcome opened = OpenImage(std::move(image), source.CardSectors());
    if (!opened.Ok()) {
        std::string text = source.Name() + ": " + OpenFailureText(opened);
        // A chain broken in the older table, read because the newer one is damaged: that is the
        // cause to name, not the save.
        if (opened.result == OpenResult::BrokenChain) {
            const std::vector<std::string> problems =
                AnalyseCard(CurrentCard().View(), GetMediumSectors()).StructureProblems();
            for (const std::string& problem : problems) text += "; " + problem;
        }
        PrintError(text);
        PrintError(UnopenedCardAdvice(source));
        return EXIT_UNUSABLE;
    }
    // A replace that did not finish left a save only in its kept copy: say where it is.
    KeptSaves kept;
    for (const KeptSaves::Orphan& orphan : kept.FindOrphans())
        PrintError(WideToUtf8(KeptCopyNotice(orphan)) + " (import it to put it back)");
    return EXIT_OK;
}
