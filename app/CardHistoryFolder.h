// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC browser's "Card history" folder: a row per kept card state (when, its saves, its free
// blocks), each opening to its whole saves. The saves are read-only: they leave only by a drag,
// as ".sav" files extracted to the Temp folder, the way a card save leaves the card. Delete on a
// state removes the state. The rows are the folder's own; the PC database knows nothing of them.
#include <QString>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "card/SaveArt.h"
#include "history/CardHistory.h"
#include "history/KeptStateSaves.h"
#include "saves/SaveNode.h"

class CSkinTreeCtrl;
class CTreeItem;

class CardHistoryFolder {
public:
    explicit CardHistoryFolder(CSkinTreeCtrl& tree);

    // The history folder of the data folder.
    static std::filesystem::path Folder();
    // "2026-12-18 23:10:04 · 12 saves, 709 free", as the CLI's history counts them.
    static std::wstring StateLabel(const KeptState& state);

    // Adds the "Card history" row under parent, with a row per kept state, newest first.
    void Insert(CTreeItem* parent);
    // Lists the states again: rows of states still kept stay as they were (open, selected).
    void Relist();
    // Puts the folder after the folders inserted since, as it was.
    void MoveToEnd();

    // Whether the row is the folder's, its states' or their saves'.
    bool Holds(const CTreeItem* row) const;
    bool IsFolderRow(const CTreeItem* row) const { return row && row == folderRow; }
    bool IsStateRow(const CTreeItem* row) const;
    bool IsSaveRow(const CTreeItem* row) const;
    CTreeItem* FolderRow() const { return folderRow; }
    // The state of a state row; none for any other row.
    const KeptState* StateOf(const CTreeItem* row) const;
    // A state row whose saves are not listed yet: it opens to them (see Open).
    bool Unopened(const CTreeItem* row) const;
    // Lists a state row's saves the first time it opens; false after telling why it cannot.
    bool Open(CTreeItem* row);

    QString ToolTip(const CTreeItem* row) const;
    std::optional<SaveArt> Art(const CTreeItem* row) const;

    // The save of a save row as a ".sav" in the Temp folder; empty after telling why not.
    std::filesystem::path Extract(const CTreeItem* row);
    // The file the last Extract of row made, while it is there.
    std::filesystem::path ExtractedPathOf(const CTreeItem* row) const;
    // A node for the browser's drag bookkeeping while a kept save is dragged.
    SaveNode* DragStandIn() { return &standIn; }

    // Removes the states of the state rows among rows after a question naming them (No the
    // default); true when any was removed. Lists the states again.
    bool DeleteStates(const std::vector<CTreeItem*>& rows);

private:
    struct StateRow {
        KeptState state;
        bool opened = false;
    };
    struct SaveRow {
        KeptState state;
        KeptSave save;
        std::wstring line1, line2;
        std::optional<SaveArt> art;
    };

    void InsertStateRows();
    void Forget();
    void ForgetRow(const CTreeItem* row);
    // The names of the states whose rows are open, to open them again.
    std::set<std::string> OpenStates() const;
    void Reopen(const std::set<std::string>& open);

    CSkinTreeCtrl& tree;
    CTreeItem* folderRow = nullptr;
    std::unordered_map<const CTreeItem*, StateRow> states;
    std::unordered_map<const CTreeItem*, SaveRow> saves;
    std::unordered_map<const CTreeItem*, std::filesystem::path> extracted;
    SaveNode standIn;
};
