// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ReaderSource.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "card/CardImage.h"
#include "cli/Args.h"
#include "cli/CliSupport.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/usb/SimulatedUsb.h"
#include "platform/usb/UsbIds.h"
#include "reader/CAU9382.h"
#include "reader/DriverCheck.h"

namespace {
struct ReadProgress {
    bool tty = ::isatty(STDERR_FILENO) == 1;
    int shown = -1;
    static void Report(void* context, int percent) {
        auto* self = static_cast<ReadProgress*>(context);
        // A log gets a line per tenth; a terminal the running figure.
        if (percent == self->shown || (!self->tty && percent % 10 != 0))
            return;
        self->shown = percent;
        std::fprintf(stderr, self->tty ? "\rreading the card: %d%%" : "reading the card: %d%%\n", percent);
        if (self->tty && percent == 100)
            std::fprintf(stderr, "\n");
    }
};

class ReaderSource : public CardSource {
public:
    // standIn: the image file standing in for the adapter, if any.
    ReaderSource(std::string name, std::filesystem::path standIn)
        : name_(std::move(name)), standIn_(std::move(standIn)) {}
    ~ReaderSource() override {
        SetWriteThrough(false);
        SetReader(nullptr);
    }

    std::string Name() const override { return name_; }
    std::filesystem::path File() const override { return standIn_; }
    std::string Argument() const override {
        return standIn_.empty() ? "--reader" : "--reader-image " + TerminalPath(standIn_);
    }

    std::unique_ptr<uint8_t[]> Load() override {
        if (!ReaderReady(name_))
            return nullptr;
        reader_ = std::make_unique<CAU9382>();
        sectors_ = CardSectorsOn(*reader_);
        std::unique_ptr<uint8_t[]> image = NewCardImage(CAU9382::ReadAllBytes(sectors_), sectors_);
        if (!ReadWholeCard(*reader_, image.get(), name_, sectors_))
            return nullptr;
        // The adapter's medium ends after sector 999; a whole card of another size is all there.
        SetMediumSectors(sectors_ == sector_count ? medium_sector_count : sectors_);
        SetReader(reader_.get());
        return image;
    }
    int32_t CardSectors() const override { return sectors_; }

    // Every change reaches the card as it is made, as in the program. A stand-in image the user
    // cannot write is refused as an image file is, before the adapter's write errors would say it.
    bool BeginChanges() override {
        if (!standIn_.empty()) {
            if (RefusedAsKeptState(standIn_))
                return false;
            if (std::string why = platform::WhyNotWritable(standIn_); !why.empty()) {
                PrintError("cannot change the image: " + why);
                return false;
            }
        }
        SetWriteThrough(true);
        return true;
    }
    bool ChangesGoAtOnce() const override { return true; }
    bool Commit() override { return true; }
    bool ReadBack(uint8_t* image) override {
        return reader_ && ReadWholeCard(*reader_, image, name_, sectors_);
    }

private:
    std::string name_;
    std::filesystem::path standIn_;
    int32_t sectors_ = sector_count;
    std::unique_ptr<CAU9382> reader_;
};
}  // namespace

void AddReaderOptions(KnownArgs& known) {
    known.flags.insert("--reader");
    known.options.insert("--reader-image");
    known.options.insert("--usb-id");
}

bool ReaderChosen(const Args& args) {
    return args.Has("--reader") || args.Option("--reader-image");
}

bool SelectReader(const Args& args) {
    if (const std::string* id = args.Option("--usb-id")) {
        auto parsed = ParseUsbId(*id);
        if (!parsed) {
            PrintError("--usb-id wants VID:PID in hexadecimal, for example 46f4:0001");
            return false;
        }
        AddCloneAdapterId(*parsed);
    }
    if (const std::string* file = args.Option("--reader-image")) {
        std::wstring error;
        auto bus = SimulatedUsb::ForImageFile(*file, error);
        if (!bus) {
            PrintError(TerminalPath(*file) + ": " + WideToUtf8(error));
            return false;
        }
        SetUsbStack(bus);
    }
    return true;
}

std::string ReaderName(const Args& args) {
    if (const std::string* file = args.Option("--reader-image"))
        return TerminalPath(*file) + " (as the card reader)";
    return "the card reader";
}

bool ReaderReady(const std::string& name) {
    CheckDriver();
    if (driverReady)
        return true;
    // An adapter that is there but refused us has had its message from the driver check; one
    // held by another program needs no more than that.
    if (driverRefusal != UsbStatus::Busy)
        PrintError(name + ": no usable card reader adapter found");
    return false;
}

int32_t CardSectorsOn(CAU9382& reader) {
    try {
        return reader.CardSectors();
    } catch (const CAU9382Exception&) {
        // The read meets the same failure and says so.
        return sector_count;
    }
}

bool ReadWholeCard(CAU9382& reader, uint8_t* image, const std::string& name, int32_t cardSectors) {
    ReadProgress progress;
    if (reader.ReadAll(image, &ReadProgress::Report, &progress, cardSectors))
        return true;
    if (progress.tty && progress.shown >= 0)
        std::fprintf(stderr, "\n");
    if (reader.LastOpenRefusal() == UsbStatus::Busy) {
        PrintError(WideToUtf8(kReaderInUseText));
        return false;
    }
    PrintError(name + ": the card could not be read whole (stopped at " +
               std::to_string(std::max(progress.shown, 0)) + "%); nothing was changed");
    return false;
}

std::unique_ptr<CardSource> MakeReaderSource(const Args& args) {
    if (!SelectReader(args))
        return nullptr;
    const std::string* file = args.Option("--reader-image");
    return std::make_unique<ReaderSource>(ReaderName(args),
                                          file ? std::filesystem::path(*file) : std::filesystem::path());
}
