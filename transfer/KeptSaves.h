// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Durable copies of saves that a replace took off the card before their replacement was on it
// (the card had no room for both), kept as ".sav" files in the data folder's "Kept" folder. A
// copy goes once the new save is on the card; one left behind means the replace did not finish,
// and the save can be put back from it. Each copy lies in a folder named by the serial number of
// its card (as the card history tells cards apart), so that it is offered on that card only;
// copies made before that lie in the Kept folder itself and are offered on any card.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "card/CardFile.h"

class KeptSaves : public ReplacedSaveKeeper {
public:
    explicit KeptSaves(std::filesystem::path folder = DefaultFolder());

    // "<data folder>/Kept"; the data folder is g_appFolder, or the per-user one when unset.
    static std::filesystem::path DefaultFolder();
    const std::filesystem::path& Folder() const { return folder; }
    // The folder of the opened card's copies: its serial number's folder in Folder().
    std::filesystem::path CardFolder() const;
    // Where the copy of a save of the opened card goes: its extraction name in CardFolder().
    std::filesystem::path PathFor(const CardDirEntry& entry) const;

    // Writes the copy, flushed to the medium with its folder, under PathFor's name or a free one
    // beside it; false (Error() says why, naming the file) when it could not be made durable.
    bool Keep(const CardDirEntry& entry, const std::vector<uint8_t>& file) override;
    // Removes the copy Keep wrote; a copy that cannot be removed is only left behind.
    void Release(const CardDirEntry& entry) override;
    const std::string& Error() const { return error; }

    struct Orphan {
        std::filesystem::path file;
        std::wstring name;  // "FILE NAME (GAMEMK)"
    };
    // The copies of the opened card (and those that name no card) whose save it no longer holds.
    // A copy whose save the card holds with the very same data is not needed any more and is
    // removed. Copies of other cards are left as they are.
    std::vector<Orphan> FindOrphans();

private:
    std::filesystem::path folder;
    std::filesystem::path keptFile;
    std::string error;
};

// "The save NAME was taken off the card ... Put the save back on the card?"
std::wstring PutBackQuestion(const KeptSaves::Orphan& orphan);
// "the save NAME left the card during a replace that did not finish; a copy is kept in FILE"
std::wstring KeptCopyNotice(const KeptSaves::Orphan& orphan);

// For each save only a kept copy still holds: asks, and on Yes puts the save back on the card
// (through AddSaveToCard) and removes the copy. The number of saves put back.
int OfferKeptSaves(KeptSaves& kept, const std::function<bool(const std::wstring& question)>& ask);
