// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/KeptSaves.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "history/CardHistory.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/DataFolder.h"
#include "saves/SaveFileHeader.h"
#include "saves/SaveNode.h"
#include "saves/UniquePath.h"
#include "transfer/AddSaveToCard.h"

namespace fs = std::filesystem;

namespace {
std::wstring SaveName(const CardDirEntry& entry) {
    // The game code and the maker code are read as one run, starting at GameCode().
    std::wstring codes = CardTextToWide(entry.GameCode(), CardDirEntry::CODES_LENGTH);
    return CardTextToWide(entry.FileName(), CardDirEntry::FILE_NAME_LENGTH) + L" (" + codes + L")";
}

std::wstring PathText(const fs::path& path) {
    return Utf8ToWide(path.string());
}

// The entry and data of a kept copy; empty when it cannot be read.
std::vector<uint8_t> ReadKept(const fs::path& file) {
    SaveNode save(file);
    uint32_t size = save.GetDataSize();
    // A copy with nothing after its directory entry has no data to put back and counts as
    // unreadable.
    if (size <= dir_entry_size)
        return {};
    std::vector<uint8_t> bytes(size);
    if (!save.ReadData(bytes))
        return {};
    return bytes;
}

// Whether the opened card holds the save of a kept copy with the same data.
bool CardHoldsSame(int32_t slot, const std::vector<uint8_t>& kept) {
    std::vector<uint8_t> onCard(static_cast<size_t>(GetCardFileSize(slot)));
    if (ReadCardFile(slot, onCard.data()) < 0)
        return false;
    // The directory entries are left out of the comparison, since only the data decides whether
    // the copy is still needed. The sizes are compared first, so std::equal cannot run past the
    // end of kept.
    return onCard.size() == kept.size() &&
           std::equal(onCard.begin() + dir_entry_size, onCard.end(), kept.begin() + dir_entry_size);
}
}  // namespace

KeptSaves::KeptSaves(fs::path folderPath) : folder(std::move(folderPath)) {}

fs::path KeptSaves::DefaultFolder() {
    return DataFolder() / "Kept";
}

fs::path KeptSaves::CardFolder() const {
    // Worked out anew at each call from the card open at that moment, so the same KeptSaves leads
    // to another folder once another card is opened.
    return folder / CardHistory::SerialOf(CurrentCard().View());
}

fs::path KeptSaves::PathFor(const CardDirEntry& entry) const {
    return CardFolder() / fs::path(WideToUtf8(ExtractedFileName(entry)));
}

// Makes the two folder levels from the outside in, then writes the copy. Any failure returns false
// with the reason in error, before keptFile is changed, so keptFile names only a copy that was
// written in full.
bool KeptSaves::Keep(const CardDirEntry& entry, const std::vector<uint8_t>& file) {
    error.clear();
    // A folder made just now is durable only once its parent is.
    std::error_code ec;
    if (const bool made = fs::create_directories(folder, ec); ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    } else if (made && !platform::SyncFolder(folder.parent_path(), &error)) {
        return false;
    }
    const fs::path cardFolder = CardFolder();
    // The is_directory test catches a plain file of that name, and resets ec, so an empty ec on
    // failure means something other than a folder is there.
    if (const bool made = fs::create_directory(cardFolder, ec); ec || !fs::is_directory(cardFolder, ec)) {
        error = cardFolder.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
        return false;
    } else if (made && !platform::SyncFolder(folder, &error)) {
        return false;
    }
    // A name that fills its whole field has no terminating zero, so the length is bounded by the
    // field.
    std::string name(
        reinterpret_cast<const char*>(entry.FileName()),
        strnlen(reinterpret_cast<const char*>(entry.FileName()), CardDirEntry::FILE_NAME_LENGTH));
    SaveFileHeader header = SaveFileHeader::Make(name, "kept while replaced");
    auto headerBytes = std::span(reinterpret_cast<const uint8_t*>(&header), sizeof header);
    // A copy already there may be the only one of an earlier save of that name, left by a cut, or
    // another program's replace under way: this copy takes a free name beside it.
    const fs::path dest = MakeUniquePath(cardFolder, PathFor(entry).filename());
    if (!platform::WriteFileAtomically(dest, {headerBytes, std::span(file)}, &error))
        return false;
    // The path is remembered because MakeUniquePath may have chosen another name than PathFor
    // gives; Release could not work it out from the entry.
    keptFile = dest;
    return true;
}

// Goes by keptFile, not by the entry, and so covers the last copy written only. A second call does
// nothing, as the path is cleared even when the removal fails; the file left behind then turns up
// in FindOrphans.
void KeptSaves::Release(const CardDirEntry&) {
    std::error_code ec;
    if (!keptFile.empty() && fs::remove(keptFile, ec))
        platform::SyncFolder(keptFile.parent_path());
    keptFile.clear();
}

std::vector<KeptSaves::Orphan> KeptSaves::FindOrphans() {
    std::vector<Orphan> out;
    std::error_code ec;
    std::vector<fs::path> files;
    // The card's own folder, and the copies kept before copies named their card.
    for (const fs::path& dir : {CardFolder(), folder})
        for (const auto& item : fs::directory_iterator(dir, ec))
            if (item.is_regular_file(ec))
                files.push_back(item.path());
    // The paths are all collected before the loop below removes any file, so no folder changes
    // while it is being listed. Sorting gives the questions a steady order.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::vector<uint8_t> kept = ReadKept(file);
        if (kept.empty())
            continue;
        CardDirEntry entry = CardDirEntry::FromBytes(kept.data());
        // Three outcomes: no such file on the card makes the copy an orphan; the same data on the
        // card makes it needless and it is removed; a file of that name with other data, or one
        // that cannot be read, leaves the copy in place without offering it.
        int32_t slot = FindCardFile(entry.GameCode(), entry.FileName());
        if (slot < 0) {
            out.push_back({file, SaveName(entry)});
        } else if (CardHoldsSame(slot, kept) && fs::remove(file, ec)) {
            platform::SyncFolder(file.parent_path());
        }
    }
    return out;
}

std::wstring PutBackQuestion(const KeptSaves::Orphan& orphan) {
    return L"The save " + orphan.name +
           L" was taken off the card to make room for its replacement, which never reached the card. "
           L"A copy is kept in " +
           PathText(orphan.file) + L".\n\nPut the save back on the card?";
}

std::wstring KeptCopyNotice(const KeptSaves::Orphan& orphan) {
    return L"the save " + orphan.name +
           L" left the card during a replace that did not finish; a copy is kept in " + PathText(orphan.file);
}

// Works through the orphans one by one. A No, or a save that could not be added, leaves the copy
// where it is, so it can be offered again next time.
int OfferKeptSaves(KeptSaves& kept, const std::function<bool(const std::wstring& question)>& ask) {
    int putBack = 0;
    for (const KeptSaves::Orphan& orphan : kept.FindOrphans()) {
        if (!ask(PutBackQuestion(orphan)))
            continue;
        SaveNode save(orphan.file);
        // Starts as a failure, so that only a result actually set to Added lets the copy be
        // removed.
        AddResult result = AddResult::BadSector;
        if (AddSaveToCard(&save, &result) && result == AddResult::Added) {
            std::error_code ec;
            // Only now, with the save back on the card, may the copy go; removing it earlier could
            // lose the last one.
            fs::remove(orphan.file, ec);
            platform::SyncFolder(orphan.file.parent_path());
            ++putBack;
        }
    }
    return putBack;
}
