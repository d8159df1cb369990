// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TransferJobs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/AppMessages.h"
#include "app/CCardTree.h"
#include "app/CMainDlg.h"
#include "app/CPcTree.h"
#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/SaveText.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/FileCopy.h"
#include "platform/MessageBox.h"
#include "platform/ReadOnlyFile.h"
#include "res/StringTable.h"
#include "saves/GciFolderCopy.h"
#include "saves/SaveDamage.h"
#include "saves/SaveFormat.h"
#include "saves/SaveNode.h"
#include "saves/UniquePath.h"
#include "transfer/AddSaveToCard.h"
#include "transfer/CardDropCheck.h"
#include "transfer/GciFolderDrop.h"
#include "transfer/KeptSaves.h"

std::atomic<bool> g_addToCardIdle{true};
std::atomic<bool> g_deleteFromCardIdle{true};
std::atomic<bool> g_pcAddActive{false};

namespace {

void Progress(int side, int percent) {
    SendProgress(side, percent);
}

bool AskYes(const std::wstring& question, unsigned type = MB_YESNO) {
    return AppMessageBox(question, type) == IDYES;
}

// A card save listed in the tree, with the index it had when the list was built.
struct CardSelection {
    CTreeItem* item;
    int32_t cardIndex;
};

}  // namespace

int CardReadJob(CCardTree& b) {
    if (b.terminating || b.cardBusy.exchange(true))
        return 0;
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    b.Enable(false);
    const bool read = b.cardDb.ReadCard();
    // A reader that went away meanwhile leaves nothing to list.
    if (!b.terminating && b.readerPresent) {
        b.RebuildList();
        // A replace that did not finish may have left a save only in its kept copy. Once the image
        // has changed elsewhere, nothing more is put back onto the card as read.
        KeptSaves kept;
        bool changed = false;
        auto ask = [&](const std::wstring& q) {
            if (changed || !AskYes(q))
                return false;
            changed = b.ReadAgainIfChangedElsewhere();
            return !changed;
        };
        if (b.cardDb.ImageOpened() && !b.OfferRescueOfSavesOnlyInDamagedCopies() &&
            OfferKeptSaves(kept, ask) > 0)
            b.RebuildList();
    }
    SendToMainWindow(WM_APP_WORK_END, read ? kJobSucceeded : kJobFailed, SIDE_CARD);
    b.Enable(true);
    b.cardBusy = false;
    return 0;
}

namespace {
// One save of a drop onto the card, after its questions: what is written, and what it replaces.
struct PlannedSave {
    std::filesystem::path source;
    std::unique_ptr<SaveNode> node;
    int32_t blocks = 0;
    // Replaces a save on the card (its blocks come free) or an earlier save of the same drop.
    bool replacesOnCard = false;
    int32_t replacedBlocks = 0;
    bool dropped = false;
};

int32_t BlocksOf(SaveNode& node) {
    const uint32_t size = node.GetDataSize();
    return size <= dir_entry_size
               ? 0
               : static_cast<int32_t>((size - dir_entry_size + sector_size - 1) / sector_size);
}

SaveSummary SummaryOf(const std::wstring& name, const uint8_t* entry) {
    return SummaryOfSave(name, entry, CardCodepage(CurrentCard().State().encoding));
}

const SaveNode* ListedCardSave(const CardDatabase& db, int32_t slot) {
    for (const auto& save : db.Saves())
        if (save->cardIndex == slot)
            return save.get();
    return nullptr;
}

// The cause of a conversion into the program's own copy at dest that failed, without that
// copy's name, which the user never chose: the system's text, and the folder when its disk is
// full or it cannot be written, since that is what the user can change.
std::string OwnCopyCause(std::string why, const std::filesystem::path& dest) {
    const std::filesystem::path folder = dest.parent_path();
    for (const std::filesystem::path& own : {dest, folder}) {
        const std::string prefix = own.native() + ": ";
        if (!why.starts_with(prefix))
            continue;
        why.erase(0, prefix.size());
        for (const int err : {ENOSPC, EDQUOT, EROFS, EACCES})
            if (why == std::strerror(err))
                return why + " in " + folder.native() + ", where the program keeps its temporary copies";
        break;
    }
    return why;
}

// Converts source into dest (with ownCopy, a copy of the program's own, not named). A conversion
// that fails is named with the file and the cause and sets failed; No to replacing a namesake is
// the user's choice, not a failure, and says nothing.
bool ConvertOrSayWhyNot(const std::filesystem::path& source, const std::filesystem::path& dest, bool& failed,
                        bool ownCopy = false) {
    std::string why;
    if (SaveNode::ConvertForeignFile(source, dest, &why))
        return true;
    if (ownCopy)
        why = OwnCopyCause(std::move(why), dest);
    if (!why.empty()) {
        AppMessageBox(L"The file " + Utf8ToWide(source.string()) + L" could not be converted: " + Utf8ToWide(why) +
                          L". It was not copied.",
                      MB_OK);
        failed = true;
    }
    return false;
}

// A file that cannot be read (gone since it was listed or checked, a folder, refused) is named
// with the cause and sets failed; true for such a file.
bool SaidUnreadable(const std::filesystem::path& path, bool& failed) {
    const std::string why = UnreadableFileText(path);
    if (why.empty())
        return false;
    AppMessageBox(Utf8ToWide(why), MB_OK);
    failed = true;
    return true;
}

void RemoveConvertedCopy(const PlannedSave& p) {
    if (p.node && p.node->GetPath() != p.source) {
        std::error_code ignored;
        std::filesystem::remove(p.node->GetPath(), ignored);
    }
}

// The questions of a drop, asked before anything is written: convert the foreign files (once),
// overwrite each namesake. Converted copies go to the Temp folder. refused tells whether a file
// was left out with a message.
std::vector<PlannedSave> PlanCardDrop(const std::vector<std::filesystem::path>& paths, const CardDatabase& db,
                                      const std::atomic<bool>& terminating,
                                      const std::atomic<bool>& readerPresent, bool& refused) {
    std::vector<PlannedSave> plan;
    bool asked = false;
    bool convert = false;
    // Files that cannot be read and damaged save files are named and left out before the first
    // question.
    std::vector<std::filesystem::path> sound;
    for (const auto& path : paths) {
        if (SaidUnreadable(path, refused))
            continue;
        if (std::string damage = SaveDamageText(path.filename().string(), SaveNode(path).Layout());
            !damage.empty()) {
            AppMessageBox(Utf8ToWide(damage), MB_OK);
            refused = true;
        } else {
            sound.push_back(path);
        }
    }
    for (const auto& path : sound) {
        if (!readerPresent || terminating)
            break;
        // A file another program deleted since the check above (while a question was up) is no
        // foreign file to convert: it is named with the cause.
        if (SaidUnreadable(path, refused))
            continue;
        PlannedSave p{path, std::make_unique<SaveNode>(path)};
        if (!p.node->IsValidSaveFile()) {
            if (!asked) {
                asked = true;
                convert = AskYes(sound.size() > 1 ? kConvertManyText : kConvertOneText);
            }
            if (!convert)
                continue;
            const std::filesystem::path converted = MakeUniquePath(CMainDlg::TempFolder(), path.filename());
            // A failed conversion leaves nothing in Temp and puts nothing on the card.
            if (!ConvertOrSayWhyNot(path, converted, refused, true))
                continue;
            p.node->SetPath(converted);
        }
        // Read a moment ago, the file (or the copy just converted from it) may not open now:
        // another program deleted or replaced it since, or the system refused the open. It is
        // named with the cause, as any other file left out.
        const SaveEntry* entry = p.node->GetEntry();
        if (!entry) {
            std::string cause = platform::WhyNotReadable(p.node->GetPath());
            if (cause.empty())
                cause = "it could not be opened";
            const bool converted = p.node->GetPath() != path;
            AppMessageBox(Utf8ToWide("The file " + path.string() +
                                     (converted ? " could not be converted: the converted copy could not be read back: "
                                                : " cannot be read: ") +
                                     cause + ". It was not copied."),
                          MB_OK);
            RemoveConvertedCopy(p);
            refused = true;
            continue;
        }
        p.blocks = BlocksOf(*p.node);
        p.node->LoadNames();
        const std::wstring droppedName = p.node->longName.empty() ? p.node->name : p.node->longName;
        const SaveSummary dropped = SummaryOf(droppedName, entry->data());
        // A namesake earlier in the same drop, else one on the card.
        auto earlier = std::find_if(plan.begin(), plan.end(), [&](const PlannedSave& q) {
            return !q.dropped && SameCardFile(q.node->GetEntry()->data(), entry->data());
        });
        const int32_t slot = FindCardFile(entry->data(), entry->data() + CardDirEntry::FILE_NAME);
        if (earlier != plan.end() || slot >= 0) {
            std::wstring question;
            int32_t onCardBlocks = 0;
            if (earlier != plan.end()) {
                // The card may hold neither: the question is about the drop's own two files.
                const SaveSummary first =
                    SummaryOf(earlier->node->longName, earlier->node->GetEntry()->data());
                question = TwoCopiesQuestion(first, earlier->source, dropped, path);
            } else {
                CardDirEntry onCard;
                GetDirEntry(slot, onCard);
                const SaveNode* listed = ListedCardSave(db, slot);
                const SaveSummary existing =
                    SummaryOf(listed ? listed->longName : dropped.name, onCard.bytes.data());
                onCardBlocks = existing.blocks;
                question = CardOverwriteQuestion(existing, dropped);
            }
            if (!AskYes(question, MB_YESNO | MB_DEFBUTTON2)) {
                RemoveConvertedCopy(p);
                continue;
            }
            if (earlier != plan.end()) {
                earlier->dropped = true;
                RemoveConvertedCopy(*earlier);
                p.replacesOnCard = earlier->replacesOnCard;
                p.replacedBlocks = earlier->replacedBlocks;
            } else {
                p.replacesOnCard = true;
                p.replacedBlocks = onCardBlocks;
            }
        }
        plan.push_back(std::move(p));
    }
    std::erase_if(plan, [](const PlannedSave& p) { return p.dropped; });
    return plan;
}

// What the planned saves need beyond what they replace.
CardRoom NeedOf(const std::vector<PlannedSave>& plan) {
    CardRoom need;
    for (const PlannedSave& p : plan) {
        need.blocks += p.blocks - p.replacedBlocks;
        need.files += p.replacesOnCard ? 0 : 1;
    }
    return need;
}

// "The folder PATH is no longer there (REASON): these files were not copied:" and the files from
// first on, one a line, when folder is no longer a folder; "The folder PATH is no longer a mounted
// drive: …" when it is the empty mount point of a drive that went; empty while it is either.
std::wstring FolderGoneText(const FolderNode& folder, bool mounted,
                            const std::vector<std::filesystem::path>& files, size_t first) {
    std::error_code ec;
    const bool there = std::filesystem::is_directory(folder.path, ec);
    if (there && mounted)
        return {};
    std::wstring text = L"The folder " + Utf8ToWide(folder.path.string());
    if (there)
        text += L" is no longer a mounted drive: these files were not copied:";
    else
        text += L" is no longer there (" + Utf8ToWide(ec ? ec.message() : std::string("not a folder")) +
                L"): these files were not copied:";
    for (size_t i = first; i < files.size(); ++i) text += L"\n" + Utf8ToWide(files[i].string());
    return text;
}

CardRoom RoomOnCard() {
    return {std::max(GetUsableFreeSectors(), 0), dir_entry_count - GetFileCount()};
}
}  // namespace

int AddToCardJob(CCardTree& b, std::vector<std::filesystem::path> paths) {
    bool expected = true;
    if (!g_addToCardIdle.compare_exchange_strong(expected, false)) {
        AppMessageBox(kCardBusyText, MB_OK);
        return 0;
    }
    b.Enable(false);
    bool refusedFiles = false;
    std::vector<PlannedSave> plan =
        PlanCardDrop(paths, b.cardDb, b.terminating, b.readerPresent, refusedFiles);
    // A drop that cannot fit is refused whole, before its first write.
    const std::wstring refusal = plan.empty() ? std::wstring() : CardFitRefusal(NeedOf(plan), RoomOnCard());
    bool failed = refusedFiles || !refusal.empty();
    if (!refusal.empty()) {
        AppMessageBox(refusal, MB_OK);
        plan.clear();
    }
    // The file may have changed while the questions were up.
    if (!plan.empty() && b.ReadAgainIfChangedElsewhere()) {
        failed = true;
        plan.clear();
    }
    bool added = false;
    const unsigned n = static_cast<unsigned>(plan.size());
    for (unsigned i = 0; i < n && b.readerPresent && !b.terminating; ++i) {
        Progress(SIDE_CARD, n == 1 ? 100 : PercentOf(i, n));
        // The file must still hold the save the questions were about.
        if (!AddSaveToCard(plan[i].node.get(), nullptr, plan[i].node->GetEntry())) {
            AppMessageBox(kTransferAbortedText, MB_OK);
            failed = true;
            break;
        }
        added = true;
    }
    for (const PlannedSave& p : plan) RemoveConvertedCopy(p);
    if (added)
        b.RebuildList();
    // A write the adapter refused, the image having changed after all.
    if (!plan.empty() && b.ReadAgainIfChangedElsewhere())
        failed = true;
    b.Enable(true);
    CMainDlg::EmptyTempFolder();
    SendToMainWindow(WM_APP_WORK_END, failed ? kJobFailed : kJobSucceeded, SIDE_CARD);
    g_addToCardIdle = true;
    return 0;
}

int DeleteFromCardJob(CCardTree& b) {
    bool expected = true;
    if (!g_deleteFromCardIdle.compare_exchange_strong(expected, false))
        return 0;
    b.Enable(false);
    // Highest card index first: each deletion renumbers only the slots above it.
    std::vector<CardSelection> ordered;
    RunOnGuiThread([&] {
        for (CTreeItem* item : b.GetSelection()) {
            if (!item)
                continue;
            const SaveNode* save = b.FindSave(item);
            ordered.push_back({item, save ? save->cardIndex : -1});
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const CardSelection& x, const CardSelection& y) {
            return x.cardIndex > y.cardIndex;
        });
        b.ClearSelection();
    });
    const unsigned m = static_cast<unsigned>(ordered.size());
    for (unsigned j = 0; j < m && b.readerPresent && !b.terminating; ++j) {
        Progress(SIDE_CARD, PercentOf(j, m));
        if (SaveNode* save = b.FindSave(ordered[j].item))
            b.cardDb.DeleteSave(save);
    }
    b.RebuildList();
    b.ReadAgainIfChangedElsewhere();
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_CARD);
    RunOnGuiThread([&] {
        b.UpdateScrollBar();
        b.Refresh();
    });
    g_deleteFromCardIdle = true;
    b.Enable(true);
    return 0;
}

int AddToPcJob(CPcTree& c, std::vector<std::filesystem::path> paths, FolderNode* target) {
    bool expected = false;
    if (!g_pcAddActive.compare_exchange_strong(expected, true)) {
        SendToMainWindow(WM_APP_CARD_ENABLE, 1, 0);
        return 0;
    }
    c.Enable(false);
    bool asked = false;
    bool convert = false;
    bool changed = false;
    bool failed = false;
    // Files that cannot be read are named and left out before the first question.
    std::erase_if(paths, [&](const std::filesystem::path& path) { return SaidUnreadable(path, failed); });
    // A folder of ".gci" files has the drop's questions first, and refuses a drop it cannot
    // take before anything is written, as the card does.
    const bool gciFolder = target->FormatForNewSaves() == SaveFormat::Gci;
    const std::vector<GciFolderWrite> gciWrites =
        gciFolder ? PlanGciFolderDrop(paths, *target, failed) : std::vector<GciFolderWrite>{};
    // Each copy is flushed before it takes its name; the folder once for the whole job.
    platform::FolderSyncs syncs;
    bool folderGone = false;
    const unsigned n = static_cast<unsigned>(paths.size());
    for (unsigned i = 0; i < n && !c.terminating; ++i) {
        Progress(SIDE_PC, std::min(PercentOf(i, n), 100));
        // A folder that went (a drive pulled, the folder removed) takes no more files: said once
        // for the rest of the job, not once for each of them. The drive's going is told only
        // once the job has ended, so its mount point is looked at here.
        if (const std::wstring gone = FolderGoneText(*target, c.pcDb.DriveMounted(*target), paths, i);
            !gone.empty()) {
            AppMessageBox(gone, MB_OK);
            failed = folderGone = true;
            break;
        }
        // A file another program deleted since the check above (while a question was up, or
        // during the copies before it) is no foreign file to convert: it is named with the cause.
        if (SaidUnreadable(paths[i], failed))
            continue;
        const std::filesystem::path name = paths[i].filename();
        SaveNode node(paths[i]);
        if (node.IsValidSaveFile()) {
            // A folder of ".gci" files gets every save as a ".gci", as its plan says.
            if (gciFolder) {
                auto write = std::find_if(gciWrites.begin(), gciWrites.end(),
                                          [i](const GciFolderWrite& w) { return w.index == i; });
                if (write == gciWrites.end())
                    continue;
                if (WriteSaveIntoGciFolder(write->save, write->dest))
                    changed = true;
                else
                    failed = true;
                continue;
            }
            // A save keeps its name, with its format's extension added when it lacks one so that
            // the folder lists it.
            const SaveFormat format = node.Layout().format;
            const std::filesystem::path dest = MakeUniquePath(target->path, WithSaveExtension(name, format));
            changed = true;
            std::wstring error;
            if (!CopyFileDurably(paths[i], dest, error, &syncs)) {
                failed = true;
                AppMessageBox(LoadResString(111) + L"\n" + error, MB_OK);
            }
            continue;
        }
        if (!asked) {
            asked = true;
            convert = AskYes(kConvertManyText);
        }
        if (!convert)
            continue;
        changed = true;
        // A conversion that fails leaves the folder as it was (no temporary file, a namesake
        // untouched).
        ConvertOrSayWhyNot(paths[i], WithSavExtension(MakeUniquePath(target->path, name)), failed);
    }
    // The flush of a folder that went would only say so again.
    if (std::string why; !syncs.SyncAll(why) && !folderGone)
        AppMessageBox(Utf8ToWide(why), MB_OK);
    if (changed) {
        c.pcDb.RescanFolder(target);
        c.RefreshDatabase(target, false);
    }
    c.Enable(true);
    SendToMainWindow(WM_APP_WORK_END, failed ? kJobFailed : kJobSucceeded, SIDE_PC);
    g_pcAddActive = false;
    SendToMainWindow(WM_APP_CARD_ENABLE, 1, 0);
    return 0;
}

int DeleteFromPcJob(CPcTree& c) {
    struct Doomed {
        SaveNode* save;
    };
    std::vector<Doomed> doomed;
    RunOnGuiThread([&] {
        c.deleteTotal = static_cast<uint32_t>(c.CountSelected());
        c.deleteDone = 0;
        for (CTreeItem* item : c.GetSelection()) {
            if (!item)
                continue;
            DbNode* node = c.FindNode(item);
            if (node && node->kind == DbNode::KIND_SAVE)
                doomed.push_back({static_cast<SaveNode*>(node)});
        }
    });
    // Files go on this thread; each folder touched is then scanned again and its items rebuilt,
    // so that the tree shows exactly the saves that are left.
    std::vector<FolderNode*> touched;
    for (const Doomed& d : doomed) {
        if (c.terminating)
            break;
        Progress(SIDE_PC, PercentOf(c.deleteDone, c.deleteTotal));
        ++c.deleteDone;
        FolderNode* folder = c.pcDb.DeleteSave(d.save, false);
        if (folder && std::find(touched.begin(), touched.end(), folder) == touched.end())
            touched.push_back(folder);
    }
    for (FolderNode* folder : touched) {
        c.pcDb.RescanFolder(folder);
        c.RefreshDatabase(folder, false);
    }
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
    c.Enable(true);
    return 0;
}
