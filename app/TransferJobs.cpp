#include "app/TransferJobs.h"

#include <algorithm>

#include "app/AppMessages.h"
#include "app/CCardTree.h"
#include "app/CMainDlg.h"
#include "app/CPcTree.h"
#include "card/CardFile.h"
#include "platform/Codepage.h"
#include "platform/FileCopy.h"
#include "platform/MessageBox.h"
#include "res/StringTable.h"
#include "saves/SaveDamage.h"
#include "saves/SaveNode.h"
#include "saves/UniquePath.h"
#include "transfer/AddSaveToCard.h"

std::atomic<bool> g_addToCardIdle{true};
std::atomic<bool> g_deleteFromCardIdle{true};
std::atomic<bool> g_pcAddActive{false};

namespace {

void Progress(int side, int percent) {
    SendToMainWindow(WM_APP_PROGRESS, static_cast<uintptr_t>(percent), side);
}

bool AskYes(const std::wstring& question) {
    return AppMessageBox(question, MB_YESNO) == IDYES;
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
    b.cardDb.ReadCard();
    // A reader that went away meanwhile leaves nothing to list.
    if (!b.terminating && b.readerPresent)
        b.RebuildList();
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_CARD);
    b.Enable(true);
    b.cardBusy = false;
    return 0;
}

int AddToCardJob(CCardTree& b, std::vector<std::filesystem::path> paths) {
    bool expected = true;
    if (!g_addToCardIdle.compare_exchange_strong(expected, false)) {
        AppMessageBox(kCardBusyText, MB_OK);
        return 0;
    }
    b.Enable(false);
    bool asked = false;
    bool convert = false;
    bool added = false;
    const unsigned n = static_cast<unsigned>(paths.size());
    for (unsigned i = 0; i < n && b.readerPresent && !b.terminating; ++i) {
        Progress(SIDE_CARD, n == 1 ? 100 : PercentOf(i, n));
        SaveNode node(paths[i]);
        if (!node.IsValidSaveFile()) {
            if (!asked) {
                asked = true;
                convert = AskYes(n > 1 ? kConvertManyText : kConvertOneText);
            }
            if (!convert)
                continue;
            const std::filesystem::path converted = CMainDlg::TempFolder() / paths[i].filename();
            if (!SaveNode::ConvertForeignFile(paths[i], converted))
                continue;
            node.SetPath(converted);
        }
        if (std::string damage = SaveDamageText(node.GetPath().filename().string(), node.Layout());
            !damage.empty()) {
            AppMessageBox(Utf8ToWide(damage), MB_OK);
            continue;
        }
        const SaveEntry* entry = node.GetEntry();
        if (!entry)
            continue;
        if (FindCardFile(entry->data(), entry->data() + CardDirEntry::FILE_NAME) >= 0) {
            node.LoadNames();
            if (!AskYes(CardOverwriteQuestion(node.longName)))
                continue;
        }
        const bool ok = AddSaveToCard(&node);
        // A converted copy is done with; another file of the same name may follow.
        if (node.GetPath() != paths[i]) {
            std::error_code ignored;
            std::filesystem::remove(node.GetPath(), ignored);
        }
        if (!ok) {
            AppMessageBox(kTransferAbortedText, MB_OK);
            break;
        }
        added = true;
    }
    if (added)
        b.RebuildList();
    b.Enable(true);
    CMainDlg::EmptyTempFolder();
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_CARD);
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
            const SaveNode* save = b.cardDb.FindSave(item);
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
        if (SaveNode* save = b.cardDb.FindSave(ordered[j].item))
            b.cardDb.DeleteSave(save);
    }
    b.RebuildList();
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
    const unsigned n = static_cast<unsigned>(paths.size());
    for (unsigned i = 0; i < n && !c.terminating; ++i) {
        Progress(SIDE_PC, std::min(PercentOf(i, n), 100));
        const std::filesystem::path name = paths[i].filename();
        SaveNode node(paths[i]);
        if (node.IsValidSaveFile()) {
            // A save keeps its name, with ".sav" added when it lacks one so that the folder lists it.
            const std::filesystem::path dest = MakeUniquePath(target->path, WithSavExtension(name));
            changed = true;
            std::wstring error;
            if (!CopyFileDurably(paths[i], dest, error)) {
                AppMessageBox(error, MB_OK);
                AppMessageBox(LoadResString(111), MB_OK);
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
        SaveNode::ConvertForeignFile(paths[i], WithSavExtension(MakeUniquePath(target->path, name)));
    }
    if (changed) {
        c.pcDb.RescanFolder(target);
        c.RefreshDatabase(target, false);
    }
    c.Enable(true);
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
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
            DbNode* node = c.pcDb.FindNode(item);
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
