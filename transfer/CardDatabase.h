// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card-side store of the card browser: the image read from the reader, the reader itself and
// the sorted list of the card's saves. Listing, extracting and tooltips work on the image alone;
// only writes reach the reader (through the image store's write-through).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card/CardImage.h"
#include "card/SaveText.h"
#include "reader/CAU9382.h"
#include "saves/SaveNode.h"
#include "transfer/CardDatabaseOwner.h"

// What the card browser says when the card cannot be read.
inline constexpr wchar_t kCardReadErrorText[] = L"Error reading card - remove and restart the application";

// The title and comment the card list gives a save of the open card: its two comment lines in
// its own code page; a save without a first line is called by its file name, else its codes.
SaveComments ListedTexts(const CardDirEntry& entry);

class CardDatabase {
public:
    CardDatabase();
    // A store whose reader uses the given USB stack (the simulated adapter in tests).
    explicit CardDatabase(std::shared_ptr<UsbStack> usb);
    ~CardDatabase();
    CardDatabase(const CardDatabase&) = delete;
    CardDatabase& operator=(const CardDatabase&) = delete;

    // Turns write-through on and says whether the reader can be used: false when the driver
    // check found the adapter's driver missing or, where no check is made, no adapter is present.
    bool OpenReader();
    // Closes the reader; the next BuildList opens the image again.
    void CloseReader();
    // Reads the whole card into a new image, dropping the one before. Always true: a read that
    // stops early (no adapter, no card, a failed command) leaves ReadComplete() false, and the
    // next BuildList then lists nothing and says why.
    bool ReadCard();
    // Lists the card's saves (Saves()) and returns the label of each row, in the same order:
    // rows that would read alike say what differs. Empty when there is no image; empty after
    // the message kReaderInUseText or kCardReadErrorText when the last read stopped early, and
    // after kCardReadErrorText with a line of why when the image does not open.
    std::vector<std::wstring> BuildList();
    // kCardReadErrorText, then why the card did not open at the last listing (naming the image
    // standing in for the reader): "The card image NAME does not open: the save "x" is damaged:
    // its chain ...". The text alone after a read that stopped early.
    std::wstring ReadErrorText() const;
    // Whether save is one of the listed saves now: the list is rebuilt after every change.
    bool Holds(const SaveNode* save) const;
    void ClearList();
    // Writes a listed save to the Temp folder as a ".sav" (its extractedPath); false for a save
    // that is not listed or cannot be read, and false with writeFailed set when the file could not
    // be written (the message naming it and the cause has been shown).
    bool ExtractSave(SaveNode* save, bool* writeFailed = nullptr);
    // Deletes a listed save from the card and the list; nothing for a save that is not listed.
    // A delete the card refuses or cannot write leaves the save off the list until the next
    // BuildList, which shows what the card holds.
    void DeleteSave(SaveNode* save);

    void SetOwner(CardDatabaseOwner* value) { owner = value; }
    const std::vector<std::unique_ptr<SaveNode>>& Saves() const { return saves; }
    int32_t FileCount() const { return fileCount; }
    bool ImageOpened() const { return imageOpened; }
    CAU9382& Reader() { return *reader; }
    // The reader from now on works on usb (an image standing in for the adapter); the reader
    // there before is closed. Only while no job uses the reader.
    void UseUsbStack(std::shared_ptr<UsbStack> usb);
    // The last read brought the whole card, and the image store holds it (opened or not).
    bool ReadComplete() const { return cardRead && !image && !readIncomplete; }
    // The image was written over (a restore, a repair): the next BuildList opens it again.
    void ImageRewritten() { imageOpened = false; }
    // The same after the user had an image written that is known not to open and was told so:
    // its next listing fails without the read error's message.
    void ImageRewrittenUnopenable() {
        imageOpened = false;
        unopenableExplained = true;
    }

private:
    static void Progress(void* context, int percent);

    // The last read's image until BuildList gives it to the image store.
    std::unique_ptr<uint8_t[]> image;
    // A card was read: its image is in image or, once opened, in the image store.
    bool cardRead = false;
    bool unopenableExplained = false;
    // How the last open of the image ended; Ok after a read that stopped early.
    OpenOutcome lastOpen;
    CardDatabaseOwner* owner = nullptr;
    int32_t fileCount = 0;
    std::vector<std::unique_ptr<SaveNode>> saves;
    bool imageOpened = false;
    std::unique_ptr<CAU9382> reader;
    // The last read stopped early: its image holds only part of the card.
    bool readIncomplete = false;
    // The card the last read found on the medium.
    int32_t cardSectors = 1024;
};
