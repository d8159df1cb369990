// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an image command's card comes from and where its changes go. The commands only load the
// card, open it, change it and commit; a new kind of source (the adapter) is one more class and
// a branch in TakeCardSource.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/CliSupport.h"

class CardSource {
public:
    virtual ~CardSource() = default;
    // How messages name the card: the image file, or the adapter.
    virtual std::string Name() const = 0;
    // What a command names the card by in place of IMAGE, for advice to run one: the image file,
    // "--reader" or "--reader-image FILE".
    virtual std::string Argument() const { return Name(); }
    // The file the card is read from (the image, or the image standing in for the adapter); empty
    // for the adapter itself.
    virtual std::filesystem::path File() const { return {}; }
    // A new image (NewCardImage) holding the card, with the store told the medium's size; null
    // after printing why.
    virtual std::unique_ptr<uint8_t[]> Load() = 0;
    // As Load, for format: a missing image file is created (newSize bytes), and with force a file
    // that is no card image is replaced.
    virtual std::unique_ptr<uint8_t[]> LoadForFormat(size_t newSize, bool force) {
        (void)newSize;
        (void)force;
        return Load();
    }
    // As Load, for a rescue: an image file cut short is taken too, as the card its header names
    // (else the smallest card it fits), its missing bytes zero; ImageSectors then says how many of
    // its sectors it holds whole. Such a card is never committed.
    virtual std::unique_ptr<uint8_t[]> LoadCutShort() { return Load(); }
    // The sectors of the card Load gave that its source holds whole: CardSectors, less for a file
    // cut short.
    virtual int32_t ImageSectors() const { return CardSectors(); }
    // Before the first change to the opened card (the adapter switches on write-through here).
    virtual bool BeginChanges() { return true; }
    // Whether each change reaches the card as it is made (the adapter) rather than at Commit: a
    // command that fails part-way then keeps the changes made before it.
    virtual bool ChangesGoAtOnce() const { return false; }
    // Makes the changes of the opened image last; false after printing why.
    virtual bool Commit() = 0;
    // The sectors of the card Load gave (IsCardSectorCount): the 8 MiB card unless an image file
    // holds a card of another size.
    virtual int32_t CardSectors() const { return sector_count; }
    // Reads the card again from where it lives into image (a NewCardImage), after a Commit, so
    // that what was written can be compared; false after printing why.
    virtual bool ReadBack(uint8_t* image) = 0;
    // The exit status of a Load that failed: EXIT_UNUSABLE for a file that is missing or no card
    // image, EXIT_FAILED for one that could not be read.
    int LoadFailure() const { return failure_; }

protected:
    int failure_ = EXIT_FAILED;
};

// Adds the options that choose a source to an image command's known arguments.
void AddCardSourceOptions(KnownArgs& known);
// Parses an image command's arguments (its own plus the source options) and takes its source;
// null after printing why.
std::unique_ptr<CardSource> ParseImageCommand(const std::vector<std::string>& raw, KnownArgs known,
                                              Args& args);
// The source named by the parsed arguments; an image file takes the first positional argument.
// Null after printing why.
std::unique_ptr<CardSource> TakeCardSource(Args& args);

// The sizes of a card image file: a whole card of any size (8 MiB for the adapter's card), and
// what the adapter's medium holds of the 8 MiB card.
inline constexpr size_t kWholeCardBytes = static_cast<size_t>(sector_count) * sector_size;
inline constexpr size_t kMediumBytes = static_cast<size_t>(medium_sector_count) * sector_size;
// The sectors of the card an image file of size bytes holds; 0 for no card image's size.
int32_t CardSectorsOfImage(uint64_t size);

// The way forward from a card that does not open: rescue, export --rescue and repair, each with
// the card's argument.
std::string UnopenedCardAdvice(const CardSource& source);
// Loads the card from source and opens it: EXIT_OK, or EXIT_FAILED when it cannot be read and
// EXIT_UNUSABLE when it does not open, after printing why.
int OpenCard(CardSource& source);
