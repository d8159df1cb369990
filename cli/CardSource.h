#pragma once
// Where an image command's card comes from and where its changes go. The commands only load the
// card, open it, change it and commit; a new kind of source (the adapter) is one more class and
// a branch in TakeCardSource.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliSupport.h"

class CardSource {
public:
    virtual ~CardSource() = default;
    // How messages name the card: the image file, or the adapter.
    virtual std::string Name() const = 0;
    // A new image buffer (NewCardImage) holding the card, with the store told the medium's size;
    // null after printing why.
    virtual uint8_t* Load() = 0;
    // As Load, for format: a missing image file is created (newSize bytes), and with force a file
    // that is no card image is replaced.
    virtual uint8_t* LoadForFormat(size_t newSize, bool force) {
        (void)newSize;
        (void)force;
        return Load();
    }
    // Before the first change to the opened card (the adapter switches on write-through here).
    virtual bool BeginChanges() { return true; }
    // Makes the changes of the opened image last; false after printing why.
    virtual bool Commit() = 0;
    // Reads the card again from where it lives into image (NewCardImage), after a Commit, so
    // that what was written can be compared; false after printing why.
    virtual bool ReadBack(uint8_t* image) = 0;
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

// The two sizes of a card image file: the whole card, and what the adapter's medium holds.
inline constexpr size_t kWholeCardBytes = static_cast<size_t>(sector_count) * sector_size;
inline constexpr size_t kMediumBytes = static_cast<size_t>(medium_sector_count) * sector_size;

// Loads the card from source and opens it: EXIT_OK, or EXIT_FAILED when it cannot be read and
// EXIT_UNUSABLE when it does not open, after printing why.
int OpenCard(CardSource& source);
