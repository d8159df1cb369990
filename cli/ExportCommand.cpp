// SPDX-License-Identifier: GPL-3.0-or-later
// export: card saves written as the card browser's extraction writes them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "card/SaveText.h"
#include "card/SystemFile.h"
#include "cli/Args.h"
#include "cli/CardSource.h"
#include "cli/CliMessageBox.h"
#include "cli/Commands.h"
#include "cli/DolphinFolderExport.h"
#include "cli/ExportTally.h"
#include "cli/ExportedSave.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"
#include "saves/PcDatabase.h"
#include "saves/SaveFormat.h"
#include "saves/SaveMessages.h"
#include "saves/SaveNode.h"
#include "transfer/MediumReach.h"

namespace {
using Outcome = ExportOutcome;

std::string Line(const uint8_t* line) {
    return std::string(reinterpret_cast<const char*>(line), strnlen(reinterpret_cast<const char*>(line), 32));
}

// With batch, a written save only waits in it for its commit.
Outcome ExportSlot(int32_t slot, const std::filesystem::path& dest, SaveFormat format, bool yes,
                   platform::AtomicFileBatch* batch = nullptr) {
    uint8_t c1[32], c2[32];
    GetComments(slot, c1, c2);
    // Its backup would hold zeros where the medium ends.
    if (BeyondMedium(slot)) {
        PrintError("slot " + std::to_string(slot) + ": " +
                   WideToUtf8(BeyondMediumText(AnsiToWide(Line(c1)))));
        return Outcome::Failed;
    }
    std::error_code ec;
    // A file another program makes under the name after this look is kept, not replaced unasked.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(dest, ec));
    const auto onExisting = existed ? platform::OnExisting::Replace : platform::OnExisting::Keep;
    if (existed) {
        if (std::string why = platform::WhyNotWritable(dest); !why.empty()) {
            PrintError(why);
            return Outcome::Failed;
        }
        ScopedAnswer answer(yes);
        std::wstring question = FillText(kOverwriteFileText, Utf8ToWide(TerminalText(PathText(dest))));
        if (AppMessageBox(question, MB_YESNO | MB_DEFBUTTON2) != IDYES)
            return Outcome::Skipped;
    }
    int32_t size = GetCardFileSize(slot);
    std::vector<uint8_t> buffer(size > 0 ? static_cast<size_t>(size) : 0);
    if (size < 0 || ReadCardFile(slot, buffer.data()) < 0) {
        // The save's name as the user reads it, in the save's own code page.
        CardDirEntry e;
        GetDirEntry(slot, e);
        SaveComments lines = DecodeComments(e, SaveBytes::OnCard(e),
                                            SaveCodepage(e, CardCodepage(CurrentCard().State().encoding)));
        AppMessageBox(FillText(kExtractDamagedText, lines.line1), MB_OK);
        return Outcome::Failed;
    }
    // The header's texts are the save's own bytes, in its code page.
    CardDirEntry e;
    GetDirEntry(slot, e);
    const auto [line1, line2] = HeaderCommentLines(
        e, SaveBytes::OnCard(e), SaveCodepage(e, CardCodepage(CurrentCard().State().encoding)));
    if (!WriteExportedSave(format, buffer, line1, line2, dest, batch, onExisting))
        return Outcome::Failed;
    if (!batch)
        std::printf("slot %d -> %s\n", slot, TerminalPath(dest).c_str());
    return Outcome::Written;
}

// The saves of one export job, each flushed before it replaces anything, the folder flushed
// once per batch; a batch holds at most kBatchFiles open files.
class ExportBatch {
public:
    static constexpr size_t kBatchFiles = 128;

    Outcome Export(int32_t slot, const std::filesystem::path& dest, SaveFormat format, bool yes) {
        const size_t before = batch_.Size();
        Outcome o = ExportSlot(slot, dest, format, yes, &batch_);
        // A file whose writing failed stays in the batch until the commit drops it (its temporary
        // file is gone already); its failure is shown and counted already.
        if (batch_.Size() > before)
            files_.push_back({slot, o == Outcome::Written});
        if (batch_.Size() >= kBatchFiles)
            Commit();
        return o;
    }

    // Commits what waits; each save that failed is shown with its message.
    void Commit() {
        size_t next = 0;
        std::string folderError;
        bool ok = batch_.Commit(
            [&](const platform::AtomicFile& file, bool committed) {
                const Waiting& w = files_[next++];
                if (!w.written)
                    return;
                if (committed) {
                    std::printf("slot %d -> %s\n", w.slot, TerminalPath(file.Target()).c_str());
                } else {
                    SaveNode::ShowCreateFailure(file.Error());
                    ++failedFiles_;
                }
            },
            folderError);
        files_.clear();
        if (!ok && !folderError.empty()) {
            PrintError("the exported saves may not survive a crash: " + folderError);
            folderFailed_ = true;
        }
    }

    int FailedFiles() const { return failedFiles_; }
    bool FolderFailed() const { return folderFailed_; }

private:
    struct Waiting {
        int32_t slot;
        bool written;  // false: its writing failed and was reported
    };

    platform::AtomicFileBatch batch_;
    std::vector<Waiting> files_;  // the batch's files, in its order
    int failedFiles_ = 0;
    bool folderFailed_ = false;
};

// Every save but the system file, also one the card browser does not list for want of a first
// comment line: a whole-card backup leaves none behind.
bool Exported(int32_t slot, CardDirEntry& e) {
    return GetDirEntry(slot, e) && !IsSystemFileEntry(e);
}

// The Dolphin card folder dir is (as the PC database finds them), scanned into db; null for any
// other folder. Such a folder takes ".gci" saves only, as the window writes them there.
const FolderNode* DolphinFolderOf(PcDatabase& db, const std::filesystem::path& dir, SaveFormat format) {
    const FolderNode* folder = db.AddDolphinFolderAt(dir.empty() ? std::filesystem::path(".") : dir);
    if (folder && format != SaveFormat::Gci)
        PrintError(
            "warning: " + TerminalPath(folder->path) + " is " + WideToUtf8(folder->label) +
            ", whose saves Dolphin loads only as \".gci\" files: they are written as \".gci\", not \"" +
            SaveFormatExtension(format) + "\"");
    return folder;
}
}  // namespace

int ExportCommand(const std::vector<std::string>& raw) {
    Args args;
    auto source = ParseImageCommand(raw, KnownArgs{{"--all", "--yes", "--rescue"}, {"--format"}}, args);
    if (!source)
        return EXIT_UNUSABLE;
    bool all = args.Has("--all"), yes = args.Has("--yes");
    if (args.positional.size() != (all ? 1u : 2u))
        return UsageError("export",
                          all ? "give the destination folder" : "give the slot and the destination file");
    // One file named ".gci" or ".gcs" is written in that format unless --format says otherwise.
    const std::optional<SaveFormat> named = all ? std::nullopt : SaveFormatOfFileName(args.positional[1]);
    const SaveFormat byName = named.value_or(SaveFormat::Sav);
    SaveFormat format = byName;
    if (const std::string* name = args.Option("--format")) {
        std::optional<SaveFormat> f = SaveFormatFromName(*name);
        if (!f)
            return UsageError("export", "--format is sav, gci or gcs, not " + *name);
        format = *f;
        if (named.has_value() && byName != format)
            PrintError("warning: " + TerminalPath(args.positional[1]) + " is written in the \"" +
                       SaveFormatExtension(format) +
                       "\" format, as --format says, though its name ends in \"" +
                       SaveFormatExtension(byName) + "\"");
    }
    int32_t slot = -1;
    if (!all && !ParseSlot(args.positional[0], slot))
        return UsageError("export", "not a slot number: " + args.positional[0]);
    // The card image under the name of the file to write: writing it would lose every save.
    if (!all && RefusedAsItsOwnSource(args.positional[1], source->File(), kExportedFromRole))
        return EXIT_UNUSABLE;
    if (args.Has("--rescue"))
        return ExportRescuedSaves(*source, args, format);
    if (int rc = OpenCard(*source); rc != EXIT_OK)
        return rc;

    if (!all) {
        CardDirEntry e;
        if (!GetDirEntry(slot, e)) {
            PrintError(NoSlotText(source->Name(), slot, GetFileCount()));
            return EXIT_FAILED;
        }
        // As delete refuses it: put on a card, it could never be deleted.
        if (IsSystemFileEntry(e)) {
            PrintError(source->Name() + ": slot " + std::to_string(slot) + " is the card's system file");
            return EXIT_FAILED;
        }
        const std::filesystem::path dest = args.positional[1];
        PcDatabase db;
        if (const FolderNode* dolphin = DolphinFolderOf(db, dest.parent_path(), format))
            return ExportIntoDolphinFolder(*source, {slot}, *dolphin, dest.filename(), false, yes);
        Outcome o = ExportSlot(slot, args.positional[1], format, yes);
        if (o == Outcome::Skipped) {
            PrintError(TerminalPath(args.positional[1]) + ": not written (--yes replaces it)");
            return EXIT_PARTIAL;
        }
        return o == Outcome::Written ? EXIT_OK : EXIT_FAILED;
    }

    std::filesystem::path dir = args.positional[0];
    std::vector<CardDirEntry> exported;
    for (int32_t s = 0; s < GetFileCount(); ++s)
        if (CardDirEntry e; Exported(s, e))
            exported.push_back(e);
    if (ExportWouldReplaceImage(exported, dir, format, source->File()))
        return EXIT_UNUSABLE;
    if (!ExportTally::MakeFolder(dir))
        return EXIT_FAILED;
    PcDatabase db;
    if (const FolderNode* dolphin = DolphinFolderOf(db, dir, format)) {
        std::vector<int32_t> slots;
        for (int32_t s = 0; s < GetFileCount(); ++s)
            if (CardDirEntry e; Exported(s, e))
                slots.push_back(s);
        return ExportIntoDolphinFolder(*source, slots, *dolphin, {}, true, yes);
    }
    ExportTally tally;
    ExportBatch batch;
    for (int32_t s = 0; s < GetFileCount(); ++s) {
        CardDirEntry e;
        if (!Exported(s, e))
            continue;
        std::string name = ExportName(e, format);
        if (!tally.ClaimName(static_cast<size_t>(s), name))
            continue;
        tally.Count(batch.Export(s, dir / name, format, yes));
    }
    batch.Commit();
    tally.WrittenFilesFailed(batch.FailedFiles());
    tally.PrintSummary(source->Name());
    if (tally.Failed() || batch.FolderFailed())
        return EXIT_FAILED;
    return tally.Skipped() ? EXIT_PARTIAL : EXIT_OK;
}
