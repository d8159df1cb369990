// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Durable copies of saves that a replace took off the card before their replacement was on it
// (the card had no room for both), kept as ".sav" files in the data folder's "Kept" folder. A
// copy goes once the new save is on the card; one left behind means the replace did not finish,
// and the save can be put back from it.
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
    // Where the copy of a save goes: its extraction name in the folder.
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
    // The copies whose save the opened card image no longer holds. A copy whose save the card
    // holds with the very same data is not needed any more and is removed.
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
