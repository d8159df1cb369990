// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC browser: the left-hand tree, with the PC database under "PC Databases": one item per
// folder (every mounted removable volume and the Saves folder) and under each its saves, then the
// card history's folder (CardHistoryFolder), which stays last. Saves
// dragged from the card, from another folder or from the file manager are copied in; saves are
// deleted, refreshed, renamed; removable volumes come and go.
// Long work runs on worker threads; they change the tree only through the GUI thread.
#include <QPoint>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/Browsers.h"
#include "app/CBrowserTree.h"
#include "app/CardHistoryFolder.h"
#include "app/FolderWatcher.h"
#include "platform/volumes/Volumes.h"
#include "saves/PcDatabase.h"

class CSkinScrollBar;
class QMimeData;

class CPcTree : public CBrowserTree, public PcBrowser {
    Q_OBJECT
public:
    explicit CPcTree(CSkinScrollBar* scrollBar, VolumeSettings volumes = {});
    ~CPcTree() override;

    // PcBrowser.
    QWidget* Window() override { return this; }
    void AddRoot() override;
    void FillDatabases(bool drivesOnly) override;
    void DriveArrived(const std::filesystem::path& mountPoint) override;
    void DriveRemoved(const std::filesystem::path& mountPoint) override;
    // From any thread; the change itself happens on the GUI thread.
    void Enable(bool on) override { EnableFromAnyThread(on); }
    void MarkTerminating() override { MarkJobsTerminating(); }
    void TerminateWorker() override { StopJobs(); }
    void SetRestoreCardCommand(std::function<void(const std::filesystem::path& file)> restore) override {
        restoreCard = std::move(restore);
    }

    // From any thread; the tree changes on the GUI thread.
    void RefreshDatabase(FolderNode* folder, bool insertFolderItem);
    void RefreshFolder(FolderNode* folder);

    // Hooks.
    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnLButtonUp(unsigned flags, QPoint point) override;
    bool CanStartDrag(QPoint point) override;
    bool StartDrag() override;
    Qt::DropAction OnDragEnter(QWidget* wnd, const QMimeData* data, unsigned keyState, QPoint point) override;
    bool OnDrop(QWidget* wnd, const QMimeData* data, Qt::DropAction effect, QPoint point) override;
    CTreeItem* DropTargetRow(const QMimeData* data, QPoint point) override;
    QString GetToolTipText(int x, int y) override;
    int GetItemImage(CTreeItem* item) override;
    std::optional<SaveArt> RowArt(CTreeItem* item) override;
    void OnContextMenu(QPoint point) override;
    void OnEnterKey(CTreeItem* focusItem) override;
    bool DeleteSelectedItems() override;
    std::optional<NamedSave> DeletedSave(CTreeItem* item) override;
    bool DeleteItem(CTreeItem* item, bool relayout) override;
    bool Expand(CTreeItem* item, int code) override;
    bool HasChildren(CTreeItem* item) const override;

    // A menu command on item.
    void OnMenuCommand(int command, CTreeItem* item);

    // The drag data of the selected saves (StartDrag's first half).
    QMimeData* BuildDragData();

    // Formats a block device after the user said Yes; the desktop's formatter by default.
    std::function<bool(const QString& device)> formatDrive;
    // Shows a folder in the desktop's file manager; OpenFolderInFileManager by default.
    std::function<void(const std::filesystem::path& folder)> openFolder;
    // Restores the card from a kept state's file; none without a card browser.
    std::function<void(const std::filesystem::path& file)> restoreCard;

    PcDatabase& Database() { return pcDb; }
    CTreeItem* RootItem() const { return rootItem; }
    // The folder or save of a row, while the database still holds it; null otherwise.
    DbNode* FindNode(const CTreeItem* item) const;
    // The folder of a row: the folder itself, or a save's folder.
    FolderNode* FindFolderOf(const CTreeItem* item) const;
    // The row of a folder or save the database holds; null when it has none.
    CTreeItem* ItemOf(const DbNode* node) const;
    // The "Card history" folder's rows.
    CardHistoryFolder& HistoryFolder() { return historyFolder; }

private:
    friend int AddToPcJob(CPcTree& c, std::vector<std::filesystem::path> paths, FolderNode* target);
    friend int DeleteFromPcJob(CPcTree& c);

    struct DriveEvent {
        bool arrived;
        std::filesystem::path mountPoint;
    };
    // The labels of a folder's selected save rows and of its focus row, to choose the same saves
    // again once the folder's rows are rebuilt: labels are unique in a folder, and they outlive
    // the nodes a new scan frees.
    struct ChosenRows {
        std::vector<QString> selected;
        QString focus;
        bool focusHere = false;
    };
    ChosenRows ChosenRowsOf(const CTreeItem* folderItem) const;
    void ChooseAgain(CTreeItem* folderItem, const ChosenRows& rows);
    // What a folder's rebuilt rows give back: the view's place and the saves chosen in it.
    struct FolderView {
        double scroll = 0;
        ChosenRows chosen;
    };
    // RefreshDatabase, with the view as it was before a caller deleted the folder's rows itself;
    // none takes it from the rows there now.
    void RebuildFolderRows(FolderNode* folder, bool insertFolderItem, std::optional<FolderView> before);

    void InsertFolderItem(FolderNode* folder);
    // Lets the row show the node: its address and its serial number.
    void MapItem(DbNode* node, CTreeItem* item);
    // The same for a folder, which the browser also finds its row for; a row the folder had
    // before shows no node any more.
    void MapFolderItem(FolderNode* folder, CTreeItem* item);
    // The row shows this very node, not one made since at its address.
    bool RowShows(const CTreeItem* item, const DbNode* node) const;
    // Save files found to have no art of their own, until their folder is listed again.
    std::unordered_set<std::string> withoutArt;
    // Each folder's row; a save's row is found among its folder's.
    std::unordered_map<const FolderNode*, CTreeItem*> folderItems;
    // A watched folder's files changed on disk: listed again, after the running job if any.
    void OnFolderChanged(const std::filesystem::path& path);
    void RunDeferredFolderRefreshes();
    void InsertSaveItems(FolderNode* folder);
    void FormatDriveCommand(FolderNode* folder);
    void ChangeDescriptionCommand(CTreeItem* item);
    void HistoryContextMenu(CTreeItem* item, QPoint point);
    // Delete on the history's rows: kept states go, kept saves stay. False when none was selected.
    bool DeleteFromHistory();
    bool HoldsForeignIdentity(const QMimeData* data) const;
    void AfterJob() override;
    // Volumes that come and go while a job uses the folders wait for its end.
    bool DeferDriveEvent(bool arrived, const std::filesystem::path& mountPoint);
    void RunDeferredDriveEvents();

    PcDatabase pcDb;
    VolumeSettings volumes;
    CTreeItem* rootItem = nullptr;
    bool buttonPressed = false;
    bool removingFolder = false;
    bool refreshing = false;
    bool formatting = false;
    std::atomic<uint32_t> deleteTotal{0};
    std::atomic<uint32_t> deleteDone{0};
    std::vector<DriveEvent> deferredDriveEvents;
    std::vector<std::filesystem::path> deferredFolderRefreshes;
    FolderWatcher folderWatcher;
    CardHistoryFolder historyFolder{*this};
};
