// SPDX-License-Identifier: GPL-3.0-or-later
// import: save files (".sav", ".gci", ".gcs") onto the card, as a drop on the card browser adds them.
#include <cstdio>
#include <fstream>
#include <optional>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/SaveText.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "cli/RescueFindings.h"
#include "cli/ScratchFolder.h"
#include "cli/StateKeptFirst.h"
#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SignalNote.h"
#include "saves/SaveDamage.h"
#include "saves/SaveNode.h"
#include "transfer/AddSaveToCard.h"
#include "transfer/CardDatabase.h"
#include "transfer/CardDropCheck.h"
#include "transfer/TransferCore.h"

namespace {

// What stays on the card when an import stops before its end. An image file is written only at
// the end, so it is as it was; through the reader each save went on as it was added.
std::string WhatStayedText(const CardSource& source, const std::vector<std::string>& addedFiles) {
    if (!source.ChangesGoAtOnce() || addedFiles.empty())
        return "none of the files was added, the card is as it was";
    std::string list;
    for (const std::string& file : addedFiles) list += (list.empty() ? "" : ", ") + TerminalPath(file);
    return "the files added before it stay on the card (" + list + ")";
}

// After an import of several files stopped at one. One file's failure says all there is.
void SayWhatStayed(const CardSource& source, size_t files, const std::vector<std::string>& addedFiles) {
    if (files >= 2)
        PrintError(source.Name() + ": " + WhatStayedText(source, addedFiles));
}

// Through the reader, what a signal that ends the import leaves on the card, said as it ends.
class CutShortNote {
public:
    explicit CutShortNote(const CardSource& source) : source_(source) { Update({}); }
    void Update(const std::vector<std::string>& addedFiles) {
        if (!source_.ChangesGoAtOnce())
            return;
        note_.reset();
        note_.emplace("\n" + source_.Name() + ": the import was cut short; " +
                      WhatStayedText(source_, addedFiles) + "\n");
    }

private:
    const CardSource& source_;
    std::optional<platform::SignalNote> note_;
};

// The window's question before a save replaces its namesake on the card, naming both saves and
// the file the new one comes from.
std::wstring ReplaceQuestion(SaveNode& node, const std::filesystem::path& file, int32_t slot) {
    node.LoadNames();
    const Codepage codepage = CardCodepage(CurrentCard().State().encoding);
    CardDirEntry onCard;
    GetDirEntry(slot, onCard);
    const SaveSummary existing = SummaryOfSave(ListedTexts(onCard).line1, onCard.bytes.data(), codepage);
    const std::wstring name = node.longName.empty() ? Utf8ToWide(file.filename().string()) : node.longName;
    SaveSummary imported = SummaryOfSave(name, node.GetEntry()->data(), codepage);
    imported.file = Utf8ToWide(TerminalText(file.filename().string()));
    return CardOverwriteQuestion(existing, imported, ReplacedIn::CardByImport);
}

// After the program's own text for a save that does not fit, the numbers: what it needs and what
// is free, or the directory's limit.
// added: the files this import added before it, which the numbers count (on an image file they
// are not written when the import stops).
void SayWhyItDoesNotFit(AddResult result, const SaveNode& node, const SaveEntry& entry, size_t added) {
    const std::string before = added == 0 ? ""
                               : added == 1
                                   ? ", with the file added before it"
                                   : ", with the " + std::to_string(added) + " files added before it";
    if (result == AddResult::DirFull) {
        PrintError("the directory holds " + std::to_string(GetFileCount()) + " files, its limit" + before);
        return;
    }
    if (result != AddResult::NoSpace)
        return;
    const uint64_t bytes = node.Layout().dataBytes;
    const uint64_t needs = bytes / sector_size + (bytes % sector_size ? 1 : 0);
    std::string text =
        "needs " + std::to_string(needs) + " blocks, " + std::to_string(GetUsableFreeSectors()) + " free";
    CardDirEntry old;
    const int32_t namesake = FindCardFile(entry.data(), entry.data() + CardDirEntry::FILE_NAME);
    if (namesake >= 0 && GetDirEntry(namesake, old))
        text += ", and " + std::to_string(old.SectorCount()) + " of the save it replaces";
    PrintError(text + before);
}

}  // namespace

int ImportCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--convert", "--yes"}, {"--data-dir"}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    if (args.positional.empty())
        return UsageError("import", "give the files to add");
    // The copy of a save a replace takes off first is kept in the data folder, which is where the
    // next command looks for copies left behind.
    if (!DataFolderUsable(args))
        return EXIT_FAILED;
    if (const std::string* dir = args.Option("--data-dir")) {
        std::error_code ec;
        g_appFolder = std::filesystem::absolute(*dir, ec);
    }
    if (int rc = OpenCard(*source); rc != EXIT_OK)
        return rc;
    // A change rewrites the damaged copy: what only it held is then gone for good.
    const RescueReport report = AnalyseCard(InstalledImage(), GetMediumSectors());
    WarnOfDamagedCopies(source->Name(), report);
    if (!source->BeginChanges())
        return EXIT_FAILED;
    // Damaged save files, and a card's system file, stop the import before any question, with
    // nothing changed.
    bool damaged = false;
    for (const std::string& file : args.positional) {
        SaveNode node(file);
        std::string damage = SaveDamageText(TerminalPath(file), node.Layout());
        if (const SaveEntry* entry = damage.empty() && node.IsValidSaveFile() ? node.GetEntry() : nullptr)
            damage = WideToUtf8(SystemFileRefusal(Utf8ToWide(TerminalPath(file)), *entry));
        if (!damage.empty())
            PrintError(damage);
        damaged = damaged || !damage.empty();
    }
    if (damaged)
        return EXIT_FAILED;
    if (!AgreedToLoseSavesOnlyInDamagedCopies(*source, report, args.Has("--yes")))
        return EXIT_PARTIAL;

    ScratchFolder scratch;
    bool asked = false, convert = false;
    int skipped = 0;
    std::vector<std::string> addedFiles;
    CutShortNote cutShort(*source);
    // The card before the first replace, which restore can bring back.
    StateKeptFirst state(args);
    auto stopped = [&] {
        SayWhatStayed(*source, args.positional.size(), addedFiles);
        return EXIT_FAILED;
    };
    for (const std::string& file : args.positional) {
        std::filesystem::path path = file;
        if (const std::string why = platform::WhyNotReadable(path); !why.empty()) {
            PrintError(TerminalPath(path) + ": " + why);
            return stopped();
        }
        SaveNode node(path);
        if (!node.IsValidSaveFile()) {
            if (!asked) {
                asked = true;
                ScopedAnswer answer(args.Has("--convert"));
                convert = AppMessageBox(args.positional.size() > 1 ? kConvertManyText : kConvertOneText,
                                        MB_YESNO) == IDYES;
            }
            if (!convert) {
                PrintError(TerminalPath(path) + ": skipped, not a save file (--convert converts it)");
                ++skipped;
                continue;
            }
            if (scratch.Path().empty()) {
                PrintError("cannot make a temporary folder for the conversion");
                return stopped();
            }
            std::filesystem::path converted = scratch.Path() / path.filename();
            // Only this run's own conversions live there: one of a file of the same name, already
            // on the card, goes without a question about it.
            std::error_code ignored;
            std::filesystem::remove(converted, ignored);
            std::string error;
            if (!SaveNode::ConvertForeignFile(path, converted, &error)) {
                PrintError(TerminalPath(path) + ": could not be converted: " + error);
                return stopped();
            }
            node.SetPath(converted);
            node.entryLoaded = false;
        }
        const SaveEntry* entry = node.GetEntry();
        if (!entry) {
            PrintError(TerminalPath(path) + ": skipped, its directory entry cannot be read");
            ++skipped;
            continue;
        }
        if (const int32_t slot = FindCardFile(entry->data(), entry->data() + CardDirEntry::FILE_NAME);
            slot >= 0) {
            ScopedAnswer answer(args.Has("--yes"));
            if (AppMessageBox(ReplaceQuestion(node, path, slot), MB_YESNO | MB_DEFBUTTON2) != IDYES) {
                PrintError(TerminalPath(path) + ": skipped (--yes replaces the save on the card)");
                ++skipped;
                continue;
            }
            if (!state.Keep(*source, addedFiles.empty()))
                return addedFiles.empty() ? EXIT_FAILED : stopped();
        }
        AddResult result = AddResult::BadSector;
        if (!AddSaveToCard(&node, &result, entry) || result != AddResult::Added) {
            SayWhyItDoesNotFit(result, node, *entry, addedFiles.size());
            AppMessageBox(kTransferAbortedText, MB_OK);
            return stopped();
        }
        addedFiles.push_back(file);
        cutShort.Update(addedFiles);
    }
    const int added = static_cast<int>(addedFiles.size());
    if (added > 0 && !source->Commit())
        return EXIT_FAILED;
    std::printf("%s: added %d, skipped %d, %s%s\n", source->Name().c_str(), added, skipped,
                UsableBlocksText().c_str(),
                state.Before().empty() ? "" : ("; the state before is " + state.Before()).c_str());
    return skipped ? EXIT_PARTIAL : EXIT_OK;
}
