// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/CardDatabase.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardRescue.h"
#include "card/CardTexts.h"
#include "card/SaveText.h"
#include "card/SystemFile.h"
#include "platform/Codepage.h"
#include "platform/DebugLog.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "reader/DriverCheck.h"
#include "saves/RowLabels.h"
#include "transfer/MediumReach.h"
#include "transfer/TransferCore.h"

namespace {
constexpr size_t kMaxCommentChars = 255;

std::wstring LimitComment(std::wstring text) {
    if (text.size() > kMaxCommentChars)
        text.resize(kMaxCommentChars);
    return text;
}
// The save whose chain breaks, by its file name, and how, as the rescue analysis says it.
std::wstring BrokenSaveText(int32_t slot) {
    const RescueReport report = AnalyseCard(CurrentCard().View(), GetMediumSectors());
    for (const RescuedSave& s : report.saves)
        if (s.dirIndex == slot && !s.problem.empty())
            return L"the save \"" + EntryLabel(s.entry) + L"\" is damaged: " + Utf8ToWide(s.problem);
    return L"the blocks of one of its saves do not link up";
}

// Why the card does not open, in words a user reads, naming the image that stands in for it.
std::wstring UnopenedText(const OpenOutcome& outcome, const std::wstring& imageName) {
    std::wstring cause;
    switch (outcome.result) {
        case OpenResult::Ok:
            return {};
        case OpenResult::BadDirectory:
            cause = L"both copies of its directory, the list of its saves, are damaged";
            break;
        case OpenResult::BadTable:
            cause = L"both copies of its block table, which says where each save lies, are damaged";
            break;
        case OpenResult::BrokenChain:
            cause = BrokenSaveText(outcome.brokenSlot);
            break;
    }
    return (imageName.empty() ? std::wstring(L"The card") : L"The card image " + imageName) +
           L" does not open: " + cause + L".";
}
}  // namespace

SaveComments ListedTexts(const CardDirEntry& entry) {
    // The comments in the save's own code page.
    SaveComments comments = DecodeComments(entry, SaveBytes::OnCard(entry),
                                           SaveCodepage(entry, CardCodepage(CurrentCard().State().encoding)));
    std::wstring first = LimitComment(comments.line1);
    // A save without a first comment line is still on the card: listed by its file name, else
    // its codes, where it was left out and so could be neither copied off nor deleted.
    if (first.empty())
        first = EntryLabel(entry);
    if (first.empty())
        first = L"?";
    return {first, LimitComment(comments.line2)};
}

CardDatabase::CardDatabase() : CardDatabase(CurrentUsbStack()) {}

CardDatabase::CardDatabase(std::shared_ptr<UsbStack> usb)
    : reader(std::make_unique<CAU9382>(std::move(usb))) {
    SetReader(reader.get());
}

void CardDatabase::UseUsbStack(std::shared_ptr<UsbStack> usb) {
    CloseReader();
    SetReader(nullptr);
    reader = std::make_unique<CAU9382>(std::move(usb));
    SetReader(reader.get());
}

CardDatabase::~CardDatabase() {
    ClearList();
    CloseImage();
    SetReader(nullptr);
}

bool CardDatabase::OpenReader() {
    SetWriteThrough(true);
    if (g_osFamily >= 2)
        return driverReady;
    return reader->IsPresent();
}

void CardDatabase::CloseReader() {
    reader->Close();
    imageOpened = false;
}

void CardDatabase::Progress(void* context, int percent) {
    auto* self = static_cast<CardDatabase*>(context);
    if (self->owner)
        self->owner->ReadProgress(percent);
}

bool CardDatabase::ReadCard() {
    // The last read's buffer, in the store or not yet given to it, is filled again.
    std::unique_ptr<uint8_t[]> last;
    size_t lastBytes = 0;
    if (cardRead) {
        if (image) {
            lastBytes = static_cast<size_t>(cardSectors) * sector_size;
            last = std::move(image);
            CloseImage();
        } else {
            lastBytes = CurrentCard().View().size();
            last = CurrentCard().Release();
        }
    }
    imageOpened = false;
    // The adapter's card is the 8 MiB one; an image of another card standing in for it is read whole.
    cardSectors = sector_count;
    try {
        cardSectors = reader->CardSectors();
    } catch (const CAU9382Exception&) {
        // The read below meets the same failure and says so.
    }
    const size_t filled = CAU9382::ReadAllBytes(cardSectors);
    image = RefilledCardImage(std::move(last), lastBytes, filled, cardSectors);
    cardRead = true;
    // The adapter's medium ends after sector 999; the rest of the image is the system file's.
    SetMediumSectors(cardSectors == sector_count ? medium_sector_count : cardSectors);
    readIncomplete = !reader->ReadAll(image.get(), &CardDatabase::Progress, this, cardSectors);
    // Such a read is never opened; nor does any of the card read before stay behind in it.
    if (readIncomplete)
        std::memset(image.get(), 0, std::min(filled, static_cast<size_t>(cardSectors) * sector_size));
    TORVELIN_LOG("card: read %s", readIncomplete ? "incomplete" : "whole");
    return true;
}

std::wstring CardDatabase::ReadErrorText() const {
    const std::wstring why = UnopenedText(lastOpen, owner ? owner->StandInName() : std::wstring());
    return why.empty() ? std::wstring(kCardReadErrorText) : kCardReadErrorText + (L"\n\n" + why);
}

std::vector<std::wstring> CardDatabase::BuildList() {
    ClearList();
    if (!cardRead)
        return {};
    if (!imageOpened) {
        // A card read that stopped early would open with holes where saves were; never list it.
        if (readIncomplete) {
            lastOpen = {};
            AppMessageBox(
                reader->LastOpenRefusal() == UsbStatus::Busy ? kReaderInUseText : kCardReadErrorText, MB_OK);
            return {};
        }
        // The first listing of a read gives its image to the store; later ones parse it there again.
        const OpenOutcome opened = image ? OpenImage(std::move(image), cardSectors) : ReopenImage();
        lastOpen = opened;
        if (!opened.Ok()) {
            if (!std::exchange(unopenableExplained, false))
                AppMessageBox(ReadErrorText(), MB_OK);
            return {};
        }
    }
    imageOpened = true;
    fileCount = GetFileCount();

    std::vector<std::unique_ptr<SaveNode>> found;
    for (int32_t i = 0; i < fileCount; ++i) {
        auto node = std::make_unique<SaveNode>();
        CardDirEntry entry;
        if (GetDirEntry(i, entry) != 1)
            continue;
        std::copy(entry.bytes.begin(), entry.bytes.end(), node->entry.begin());
        node->entryLoaded = true;
        node->cardIndex = i;
        if (IsSystemFileEntry(entry))
            continue;
        SaveComments listed = ListedTexts(entry);
        node->name = listed.line1;
        node->longName = listed.line1;
        node->saveName = listed.line2;
        found.push_back(std::move(node));
    }
    // Plain comparison of the character codes (case counts); equal names keep directory order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->longName < b->longName; });
    // Rows that would read alike say what differs.
    std::vector<RowTexts> texts;
    for (const auto& node : found) texts.push_back({node->longName, node->saveName});
    std::vector<std::wstring> labels = DistinctLabels(texts);
    for (size_t i = 0; i < found.size(); ++i) {
        saves.push_back(std::move(found[i]));
    }
    return labels;
}

bool CardDatabase::Holds(const SaveNode* save) const {
    for (const auto& listed : saves) {
        if (listed.get() == save)
            return true;
    }
    return false;
}

void CardDatabase::ClearList() {
    saves.clear();
}

bool CardDatabase::ExtractSave(SaveNode* save, bool* writeFailed) {
    if (writeFailed)
        *writeFailed = false;
    if (!save || !Holds(save) || BeyondMedium(save->cardIndex))
        return false;
    int32_t size = GetCardFileSize(save->cardIndex);
    if (size == -1)
        return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    if (ReadCardFile(save->cardIndex, buffer.data()) == -1)
        return false;
    CardDirEntry entry;
    std::copy(save->entry.begin(), save->entry.end(), entry.bytes.begin());
    // The header's texts are the save's own bytes, in its code page.
    const auto [line1, line2] = HeaderCommentLines(
        entry, SaveBytes::OnCard(entry), SaveCodepage(entry, CardCodepage(CurrentCard().State().encoding)));
    std::filesystem::path folder = g_appFolder / "Temp";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::path path = folder / ExtractedFileNameBytes(entry);
    bool ok = save->CreateSaveFile(buffer.data(), buffer.size(), path, line1, line2);
    save->extractedPath = path;
    if (writeFailed)
        *writeFailed = !ok;
    return ok;
}

void CardDatabase::DeleteSave(SaveNode* save) {
    WriteSystemFileSector();
    auto it = std::find_if(saves.begin(), saves.end(), [save](const auto& s) { return s.get() == save; });
    if (it == saves.end())
        return;
    DeleteCardFile(save->cardIndex);
    saves.erase(it);
}
