#include "cli/CardSource.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include "card/CardImage.h"
#include "cli/ReaderSource.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "transfer/KeptSaves.h"

namespace {
// A card image file: 8,388,608 bytes (all sectors) or 8,192,000 (sectors 0-999). Changes go to a
// new file beside it that is renamed over it, so a failure never leaves it half written.
class ImageFileSource : public CardSource {
public:
    explicit ImageFileSource(std::filesystem::path path) : path_(std::move(path)) {}

    std::string Name() const override { return PathText(path_); }

    uint8_t* Load() override { return Read(false, 0, false); }
    uint8_t* LoadForFormat(size_t newSize, bool force) override { return Read(true, newSize, force); }

    // A file the user protected is refused before any question or change.
    bool BeginChanges() override {
        std::string why = platform::WhyNotWritable(path_);
        if (why.empty())
            return true;
        PrintError("cannot change the image: " + why);
        return false;
    }

    bool Commit() override {
        if (!pFlatImage || size_ == 0)
            return false;
        std::string error;
        if (!platform::WriteFileAtomically(path_, {std::span<const uint8_t>(pFlatImage, size_)}, &error)) {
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
    uint8_t* Read(bool forFormat, size_t newSize, bool force) {
        std::error_code ec;
        auto status = std::filesystem::status(path_, ec);
        if (!std::filesystem::exists(status)) {
            if (forFormat)
                return Fresh(newSize);
            PrintError(Name() + ": no such file");
            return nullptr;
        }
        if (!std::filesystem::is_regular_file(status)) {
            PrintError(Name() + ": not a regular file");
            return nullptr;
        }
        uintmax_t size = std::filesystem::file_size(path_, ec);
        if (ec) {
            PrintError(Name() + ": " + ec.message());
            return nullptr;
        }
        if (size != kWholeCardBytes && size != kMediumBytes) {
            if (forFormat && force)
                return Fresh(newSize);
            PrintError(Name() + ": not a card image (" + std::to_string(size) + " bytes; a card image has " +
                       std::to_string(kWholeCardBytes) + " or " + std::to_string(kMediumBytes) + " bytes)" +
                       (forFormat ? "; --force replaces it" : ""));
            return nullptr;
        }
        std::ifstream in(path_, std::ios::binary);
        std::unique_ptr<uint8_t[]> image(NewCardImage(static_cast<size_t>(size)));
        if (!in || !in.read(reinterpret_cast<char*>(image.get()), static_cast<std::streamsize>(size))) {
            PrintError(Name() + ": cannot read: " + std::strerror(errno ? errno : EIO));
            return nullptr;
        }
        Use(static_cast<size_t>(size));
        return image.release();
    }

    uint8_t* Fresh(size_t size) {
        Use(size);
        return NewCardImage();
    }

    void Use(size_t size) {
        size_ = size;
        SetMediumSectors(size == kMediumBytes ? medium_sector_count : sector_count);
    }

    std::filesystem::path path_;
    size_t size_ = 0;
};
}  // namespace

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

int OpenCard(CardSource& source) {
    uint8_t* image = source.Load();
    if (!image)
        return EXIT_FAILED;
    int32_t r = OpenImage(image);
    if (r < 0) {
        PrintError(source.Name() + ": " + OpenFailureText(r));
        return EXIT_UNUSABLE;
    }
    // A replace that did not finish left a save only in its kept copy: say where it is.
    KeptSaves kept;
    for (const KeptSaves::Orphan& orphan : kept.FindOrphans())
        PrintError(WideToUtf8(KeptCopyNotice(orphan)) + " (import it to put it back)");
    return EXIT_OK;
}
