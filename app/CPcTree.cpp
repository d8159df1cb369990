// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CPcTree.h"

#include <QFile>
#include <QMimeData>
#include <fstream>
#include <system_error>

#include "app/AppMessages.h"
#include "app/BrowserSupport.h"
#include "app/DesktopServices.h"
#include "app/DragData.h"
#include "app/EditDescription.h"
#include "app/SaveArtView.h"
#include "app/TransferJobs.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "res/StringTable.h"
#include "saves/RowLabels.h"
#include "saves/SaveArtFile.h"
#include "saves/SaveDamage.h"

namespace {
enum : int {
    ID_DELETE_FILE = 32772,
    ID_REFRESH = 32780,
    ID_FORMAT_DRIVE = 32784,
    ID_CHANGE_DESCRIPTION = 32786,
    ID_OPEN_IN_FILE_MANAGER = 32790,
    ID_DELETE_KEPT_STATE = 32800,
    ID_RESTORE_KEPT_STATE = 32801
};
constexpr wchar_t kDeleteStatesApartText[] =
    L"Kept card states and saves on the PC are deleted apart: select either the states or the saves, "
    L"then Delete again. Nothing was deleted.";
constexpr int kRootImage = 6;
constexpr int kFolderImage = 2;
constexpr int kSaveImage = 4;
constexpr int kNoNodeImage = 7;

// The save's two lines read afresh from its file.
RowTexts SaveTexts(const SaveNode& save) {
    std::wstring longName, saveName;
    if (!ReadSaveNames(save.path, longName, saveName))
        return {save.longName, save.saveName};
    return {longName, saveName};
}

// "File: name \r\nSize: n KB", empty when the file cannot be opened.
QString SaveFileText(const SaveNode& save) {
    std::ifstream file(save.path.Path(), std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    const auto size = static_cast<double>(file.tellg());
    // Built by joining: a file name may itself hold "%1".
    return QStringLiteral("File: ") + QString::fromStdWString(save.name) + QStringLiteral(" \r\nSize: ") +
           QString::number(size / 1024, 'f', 2) + QStringLiteral(" KB");
}
// What a format of the drive erases, as far as the folder's last scan knows.
std::wstring DriveHeldText(const FolderNode& folder) {
    if (!folder.readError.empty())
        return PcDatabase::UnreadableFolderText(folder);
    return L"The drive holds " + CountText(static_cast<int64_t>(folder.saves.size()), L"save") +
           L" at its top level, and whatever else is on it.";
}
}  // namespace

CPcTree::CPcTree(CSkinScrollBar* scrollBar, VolumeSettings volumeSettings)
    : CBrowserTree(scrollBar, 164),
      pcDb(volumeSettings),
      volumes(std::move(volumeSettings)),
      folderWatcher([this](const std::filesystem::path& path) { OnFolderChanged(path); }) {
    formatDrive = [](const QString& device) { return FormatDrive(device); };
    openFolder = [](const std::filesystem::path& folder) { OpenFolderInFileManager(folder); };
    std::error_code ignored;
    std::filesystem::create_directories(g_appFolder / "Saves", ignored);
    std::filesystem::create_directories(g_appFolder / "Temp", ignored);
}

CPcTree::~CPcTree() {
    StopJobs();
}

void CPcTree::AddRoot() {
    rootItem = InsertItem(QStringLiteral("PC Databases"), nullptr, true);
    SetTipTextColor(121, 22, 167);
    SetTipBkColor(255, 255, 255);
}

void CPcTree::InsertFolderItem(FolderNode* folder) {
    MapFolderItem(folder, InsertItem(QString::fromStdWString(folder->label), rootItem, true));
    // Its rows come next, and with them the listing the watcher remembers.
    folderWatcher.Watch(folder->path, false);
    // The card history stays the last folder.
    historyFolder.MoveToEnd();
}

void CPcTree::InsertSaveItems(FolderNode* folder) {
    // What is listed now is what the folder held when it was scanned: a notice of this state
    // changes nothing, and a change since then is one.
    folderWatcher.Remember(folder->path, folder->listed);
    // Rows that would read alike say what differs. The folder was scanned just before, which read
    // each save's names from its file: the rows use those, so that a fill opens each file once.
    std::vector<RowTextViews> texts;
    texts.reserve(folder->saves.size());
    for (const auto& save : folder->saves) texts.push_back({save->longName, save->saveName});
    const std::vector<std::pair<size_t, std::wstring>> changes = LabelChanges(texts);
    auto change = changes.begin();
    CTreeItem* folderItem = ItemOf(folder);
    for (size_t i = 0; i < folder->saves.size(); ++i) {
        SaveNode* save = folder->saves[i].get();
        const bool changed = change != changes.end() && change->first == i;
        const std::wstring& label = changed ? (change++)->second : save->longName;
        MapItem(save, InsertItem(RowLabelText(label), folderItem, false));
    }
    Refresh();
}

CPcTree::ChosenRows CPcTree::ChosenRowsOf(const CTreeItem* folderItem) const {
    ChosenRows rows;
    if (!IsOwnItem(folderItem))
        return rows;
    const CTreeItem* focus = GetFocusItem();
    for (const CTreeItem* row = folderItem->firstChild; row; row = row->nextSibling) {
        if (row->selected)
            rows.selected.push_back(row->label);
        if (row == focus) {
            rows.focus = row->label;
            rows.focusHere = true;
        }
    }
    return rows;
}

void CPcTree::ChooseAgain(CTreeItem* folderItem, const ChosenRows& rows) {
    if (!IsOwnItem(folderItem) || (rows.selected.empty() && !rows.focusHere))
        return;
    for (CTreeItem* row = folderItem->firstChild; row; row = row->nextSibling) {
        if (std::find(rows.selected.begin(), rows.selected.end(), row->label) != rows.selected.end())
            AddToSelection(row);
        if (rows.focusHere && row->label == rows.focus)
            SetFocusItem(row);
    }
}

void CPcTree::MapItem(DbNode* node, CTreeItem* item) {
    if (!item)
        return;
    item->data = node;
    item->tag = node->serial;
}

void CPcTree::MapFolderItem(FolderNode* folder, CTreeItem* item) {
    if (CTreeItem* old = ItemOf(folder); old && old != item)
        old->data = nullptr;
    folderItems[folder] = item;
    MapItem(folder, item);
}

bool CPcTree::RowShows(const CTreeItem* item, const DbNode* node) const {
    return IsOwnItem(item) && item->data == node && item->tag == node->serial;
}

DbNode* CPcTree::FindNode(const CTreeItem* item) const {
    if (!IsOwnItem(item))
        return nullptr;
    auto* node = static_cast<DbNode*>(item->data);
    // A node of a scan since the row was made may lie where the row's own node lay: the serial
    // number tells them apart.
    return node && pcDb.Holds(node) && node->serial == item->tag ? node : nullptr;
}

FolderNode* CPcTree::FindFolderOf(const CTreeItem* item) const {
    DbNode* node = FindNode(item);
    if (!node)
        return nullptr;
    if (node->kind == DbNode::KIND_FOLDER)
        return static_cast<FolderNode*>(node);
    return pcDb.OwnerOf(static_cast<SaveNode*>(node));
}

CTreeItem* CPcTree::ItemOf(const DbNode* node) const {
    if (!node || !pcDb.Holds(node))
        return nullptr;
    if (node->kind == DbNode::KIND_FOLDER) {
        auto it = folderItems.find(static_cast<const FolderNode*>(node));
        // The row may have gone, and its place may hold another row now.
        return it != folderItems.end() && RowShows(it->second, node) ? it->second : nullptr;
    }
    // A save's row is among its folder's rows; no table from saves to rows is kept, so that a
    // save costs no more than its row.
    CTreeItem* folderItem = ItemOf(pcDb.OwnerOf(static_cast<const SaveNode*>(node)));
    for (CTreeItem* row = folderItem ? folderItem->firstChild : nullptr; row; row = row->nextSibling)
        if (RowShows(row, node))
            return row;
    return nullptr;
}

void CPcTree::FillDatabases(bool drivesOnly) {
    withoutArt.clear();
    pcDb.ScanDrives(drivesOnly);
    for (const auto& folder : pcDb.folders) {
        if (drivesOnly && !folder->isDrive)
            continue;
        InsertFolderItem(folder.get());
        InsertSaveItems(folder.get());
    }
    if (!drivesOnly && rootItem) {
        historyFolder.Insert(rootItem);
        folderWatcher.Watch(CardHistoryFolder::Folder());
    }
    if (rootItem)
        Expand(rootItem, TVE_EXPAND);
    dragSave = nullptr;
}

void CPcTree::RefreshDatabase(FolderNode* folder, bool insertFolderItem) {
    RebuildFolderRows(folder, insertFolderItem, std::nullopt);
}

void CPcTree::RebuildFolderRows(FolderNode* folder, bool insertFolderItem, std::optional<FolderView> before) {
    RunOnGuiThread([&] {
        // The folder's saves are new nodes now.
        ForgetDragChoice();
        withoutArt.clear();
        const bool wasEnabled = isEnabled();
        CSkinTreeCtrl::Enable(false);
        SendToMainWindow(WM_APP_BUSY_BEGIN, 0, SIDE_PC);
        if (folder && insertFolderItem)
            InsertFolderItem(folder);
        if (folder && IsOwnItem(ItemOf(folder))) {
            // The folder was scanned again: its old items have no nodes, and no file goes here
            // whatever they point at. The view stays where it was.
            const FolderView view =
                before ? *before : FolderView{GetScrollPosition(), ChosenRowsOf(ItemOf(folder))};
            const bool wasRefreshing = refreshing;
            refreshing = true;
            DeleteChildren(ItemOf(folder));
            refreshing = wasRefreshing;
            InsertSaveItems(folder);
            ChooseAgain(ItemOf(folder), view.chosen);
            if (rootItem)
                rootItem->expanded = 1;
            RecalcLayout();
            SetScrollPosition(view.scroll);
            repaint();
        }
        CSkinTreeCtrl::Enable(wasEnabled);
        SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
    });
}

bool CPcTree::DeferDriveEvent(bool arrived, const std::filesystem::path& mountPoint) {
    if (jobs.Active() == 0 && !formatting)
        return false;
    deferredDriveEvents.push_back({arrived, mountPoint});
    return true;
}

void CPcTree::RunDeferredDriveEvents() {
    std::vector<DriveEvent> events;
    events.swap(deferredDriveEvents);
    for (const DriveEvent& e : events) e.arrived ? DriveArrived(e.mountPoint) : DriveRemoved(e.mountPoint);
}

void CPcTree::DriveArrived(const std::filesystem::path& mountPoint) {
    if (DeferDriveEvent(true, mountPoint))
        return;
    // A volume already listed (reported again for the same place) is not listed twice.
    for (const auto& folder : pcDb.folders) {
        if (folder->isDrive && WithoutTrailingSlash(folder->root) == WithoutTrailingSlash(mountPoint))
            return;
    }
    CSkinTreeCtrl::Enable(false);
    SendToMainWindow(WM_APP_BUSY_BEGIN, 0, SIDE_PC);
    if (FolderNode* folder = pcDb.AddDrive(mountPoint))
        RefreshDatabase(folder, true);
    CSkinTreeCtrl::Enable(true);
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
}

void CPcTree::DriveRemoved(const std::filesystem::path& mountPoint) {
    FolderNode* folder = pcDb.FindDrive(mountPoint);
    if (!folder)
        return;
    if (DeferDriveEvent(false, mountPoint))
        return;
    CSkinTreeCtrl::Enable(false);
    SendToMainWindow(WM_APP_BUSY_BEGIN, 0, SIDE_PC);
    folderWatcher.Unwatch(folder->path);
    removingFolder = true;
    DeleteItem(ItemOf(folder), true);
    folderItems.erase(folder);
    removingFolder = false;
    if (dragSave && pcDb.OwnerOf(dragSave) == folder)
        dragSave = nullptr;
    pcDb.RemoveFolder(folder);
    CSkinTreeCtrl::Enable(true);
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
}

void CPcTree::RefreshFolder(FolderNode* folder) {
    if (!folder)
        return;
    CSkinTreeCtrl::Enable(false);
    // The rows go before the scan frees their nodes; the view and what was chosen among them are
    // kept for the new rows.
    const FolderView before{GetScrollPosition(), ChosenRowsOf(ItemOf(folder))};
    refreshing = true;
    if (IsOwnItem(ItemOf(folder)))
        DeleteChildren(ItemOf(folder));
    refreshing = false;
    dragSave = nullptr;
    pcDb.RescanFolder(folder);
    RebuildFolderRows(folder, false, before);
    CSkinTreeCtrl::Enable(true);
}

void CPcTree::AfterJob() {
    if (jobs.Active() == 0 && !formatting) {
        RunDeferredDriveEvents();
        RunDeferredFolderRefreshes();
    }
}

void CPcTree::OnFolderChanged(const std::filesystem::path& path) {
    if (jobs.Active() > 0 || formatting || terminating) {
        if (std::find(deferredFolderRefreshes.begin(), deferredFolderRefreshes.end(), path) ==
            deferredFolderRefreshes.end())
            deferredFolderRefreshes.push_back(path);
        return;
    }
    for (const auto& folder : pcDb.folders) {
        if (folder->path == path) {
            RefreshFolder(folder.get());
            return;
        }
    }
    if (path == CardHistoryFolder::Folder()) {
        historyFolder.Relist();
        folderWatcher.Remember(path);
    }
}

void CPcTree::RunDeferredFolderRefreshes() {
    std::vector<std::filesystem::path> paths;
    paths.swap(deferredFolderRefreshes);
    for (const auto& path : paths) OnFolderChanged(path);
}

void CPcTree::OnLButtonDown(unsigned flags, QPoint point) {
    buttonPressed = true;
    CBrowserTree::OnLButtonDown(flags, point);
}

void CPcTree::OnLButtonUp(unsigned flags, QPoint point) {
    buttonPressed = false;
    CSkinTreeCtrl::OnLButtonUp(flags, point);
}

bool CPcTree::CanStartDrag(QPoint) {
    if (!buttonPressed)
        return false;
    CTreeItem* item = HitTest(mouseDownPoint.x(), mouseDownPoint.y());
    if (historyFolder.IsSaveRow(item)) {
        dragItem = item;
        dragSave = historyFolder.DragStandIn();
        return true;
    }
    DbNode* node = item ? FindNode(item) : nullptr;
    if (!node || node->kind != DbNode::KIND_SAVE)
        return false;
    dragItem = item;
    dragSave = static_cast<SaveNode*>(node);
    return true;
}

QMimeData* CPcTree::BuildDragData() {
    SelectForDrag();
    std::vector<std::filesystem::path> files;
    // A copy: an extraction's message box must not change the selection under the loop.
    const std::vector<CTreeItem*> selected = GetSelection();
    for (CTreeItem* item : selected) {
        if (historyFolder.IsSaveRow(item)) {
            if (std::filesystem::path path = historyFolder.Extract(item); !path.empty())
                files.push_back(path);
            continue;
        }
        DbNode* node = item ? FindNode(item) : nullptr;
        if (!node || node->kind != DbNode::KIND_SAVE || !FindFolderOf(item))
            continue;
        files.push_back(static_cast<SaveNode*>(node)->path);
    }
    return MakeDragData(kFmtLocalFile, window(), files);
}

bool CPcTree::StartDrag() {
    if (!leftButtonDown)
        return false;
    const unsigned boxesBefore = MessageBoxesShown();
    QMimeData* data = BuildDragData();
    // The drag loop takes the button's release.
    leftButtonDown = false;
    buttonPressed = false;
    RunDragUnlessInterrupted(this, data, boxesBefore);
    return true;
}

bool CPcTree::HoldsForeignIdentity(const QMimeData* data) const {
    for (const QString& format : {kFmtLocalFile, kFmtOnlineFile}) {
        if (data->hasFormat(format) && !CarriesIdentityOf(data, format, window()))
            return true;
    }
    return false;
}

Qt::DropAction CPcTree::OnDragEnter(QWidget*, const QMimeData* data, unsigned, QPoint point) {
    if (HoldsForeignIdentity(data))
        dropAccepted = false;
    else
        dropAccepted = data->hasFormat(kFmtLocalFile) || data->hasUrls();
    ShowDropTarget(data, point);
    return dropAccepted ? Qt::CopyAction : Qt::IgnoreAction;
}

// The folder OnDrop would copy into: the row's own, or the one of the save on the row.
CTreeItem* CPcTree::DropTargetRow(const QMimeData*, QPoint point) {
    // While a job changes the folders a drop is refused, and their nodes are not to be read.
    if (jobs.Active() > 0)
        return nullptr;
    CTreeItem* item = HitTest(point.x(), point.y());
    FolderNode* folder = item ? FindFolderOf(item) : nullptr;
    return folder ? ItemOf(folder) : nullptr;
}

bool CPcTree::OnDrop(QWidget*, const QMimeData* data, Qt::DropAction, QPoint point) {
    leftButtonDown = false;
    SetDropHighlight(nullptr);
    if (jobs.Active() > 0)
        return false;
    CTreeItem* item = HitTest(point.x(), point.y());
    if (!item || HoldsForeignIdentity(data))
        return false;
    FolderNode* target = FindFolderOf(item);
    if (!target) {
        CSkinTreeCtrl::Enable(true);
        return false;
    }
    // The folder that receives the drop opens, so that its new saves show.
    if (IsOwnItem(ItemOf(target)) && !ItemOf(target)->expanded) {
        Expand(ItemOf(target), TVE_EXPAND);
        RecalcLayout();
        Refresh();
    }
    const bool fromCard = data->hasFormat(kFmtOnlineFile);
    if (fromCard)
        SendToMainWindow(WM_APP_CARD_ENABLE, 0);
    std::vector<std::filesystem::path> paths;
    if (data->hasFormat(kFmtLocalFile)) {
        // A drag inside this browser: its own selection, less the saves already in the target.
        for (CTreeItem* selected : GetSelection()) {
            if (std::filesystem::path kept = historyFolder.ExtractedPathOf(selected); !kept.empty()) {
                paths.push_back(kept);
                continue;
            }
            DbNode* node = selected ? FindNode(selected) : nullptr;
            if (!node || node->kind != DbNode::KIND_SAVE)
                continue;
            FolderNode* folder = FindFolderOf(selected);
            auto* save = static_cast<SaveNode*>(node);
            if (folder && folder != target && !save->path.empty())
                paths.push_back(save->path);
        }
    } else {
        paths = DroppedFiles(data);
    }
    if (paths.empty()) {
        if (fromCard)
            SendToMainWindow(WM_APP_CARD_ENABLE, 1);
        return true;
    }
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_PC);
    StartJob(
        [this, paths = std::move(paths), target]() mutable { AddToPcJob(*this, std::move(paths), target); });
    return true;
}

QString CPcTree::GetToolTipText(int x, int y) {
    tipText.clear();
    // While a job changes the folders, their nodes are not to be read.
    if (!isEnabled() || jobs.Active() > 0)
        return tipText;
    CTreeItem* item = HitTest(x, y);
    if (historyFolder.Holds(item))
        return tipText = historyFolder.ToolTip(item);
    DbNode* node = item ? FindNode(item) : nullptr;
    if (!node)
        return tipText;
    if (node->kind == DbNode::KIND_FOLDER) {
        const auto* folder = static_cast<FolderNode*>(node);
        // The label names the volume; the full path says where the folder is.
        // A folder that stands for a card is full when its card is, whatever the disk has free.
        const QString space =
            folder->cardBlocks > 0
                ? QStringLiteral("%1 of %2 blocks free").arg(folder->FreeCardBlocks()).arg(folder->cardBlocks)
                : QString::asprintf("Space Free: %.2f MB",
                                    static_cast<double>(folder->GetFreeSpace()) / 1024 / 1024);
        tipText = QFile::decodeName(folder->path.c_str()) + QStringLiteral("\r\n") + space;
        if (!folder->readError.empty())
            tipText += QStringLiteral("\r\n") + QString::fromStdWString(PcDatabase::UnreadableFolderText(*folder));
        return tipText;
    }
    const auto* save = static_cast<SaveNode*>(node);
    if (!FindFolderOf(item))
        return tipText;
    std::wstring longName = save->longName, saveName = save->saveName;
    ReadSaveNames(save->path, longName, saveName);
    tipText = QString::fromStdWString(longName + L"\r\n" + saveName + L"\r\n") + SaveFileText(*save);
    if (std::optional<SaveFileArt> file = ReadSaveFileArt(save->path);
        file && !tipText.endsWith(QLatin1String("\r\n")))
        tipText += QStringLiteral("\r\n") + SaveDetailsText(file->entry, static_cast<int>(file->blocks));
    if (std::string damage = SaveDamageText(save->path.filename().string(), save->Layout()); !damage.empty())
        tipText += QStringLiteral("\r\n") + QString::fromStdString(damage);
    return tipText;
}

std::optional<SaveArt> CPcTree::RowArt(CTreeItem* item) {
    // While a job rescans a folder, its nodes are not to be read.
    if (jobs.Active() > 0)
        return std::nullopt;
    if (historyFolder.IsSaveRow(item))
        return historyFolder.Art(item);
    DbNode* node = FindNode(item);
    if (!node || node->kind != DbNode::KIND_SAVE)
        return std::nullopt;
    const auto* save = static_cast<SaveNode*>(node);
    // Files known to have no art of their own are not read again on every paint.
    if (save->path.empty() || withoutArt.count(save->path.native()) != 0)
        return std::nullopt;
    std::optional<SaveFileArt> file = ReadSaveFileArt(save->path);
    if (!file || !ShowsOwnArt(file->entry) || !file->art.problem.empty() ||
        (file->art.banner.Empty() && !file->art.HasIcon())) {
        withoutArt.insert(save->path.native());
        return std::nullopt;
    }
    return std::move(file->art);
}

int CPcTree::GetItemImage(CTreeItem* item) {
    if (!item)
        return kNoNodeImage;
    if (item->depth == 0)
        return kRootImage;
    if (historyFolder.Holds(item))
        return historyFolder.IsSaveRow(item) ? kSaveImage : kFolderImage;
    // Painting goes on while a job rescans a folder: then the depth tells folders from saves.
    if (jobs.Active() > 0)
        return item->depth == 1 ? kFolderImage : kSaveImage;
    DbNode* node = FindNode(item);
    if (!node)
        return kNoNodeImage;
    return node->kind == DbNode::KIND_FOLDER ? kFolderImage : kSaveImage;
}

void CPcTree::OnContextMenu(QPoint point) {
    CTreeItem* item = HitTest(point.x(), point.y());
    if (historyFolder.Holds(item)) {
        HistoryContextMenu(item, point);
        return;
    }
    DbNode* node = item ? FindNode(item) : nullptr;
    if (!node)
        return;
    std::vector<MenuCommand> menu;
    if (node->kind == DbNode::KIND_FOLDER) {
        menu.push_back({ID_REFRESH, QStringLiteral("&Refresh")});
        menu.push_back(
            {ID_FORMAT_DRIVE, QStringLiteral("&Format Drive"), static_cast<FolderNode*>(node)->isDrive});
        menu.push_back({ID_OPEN_IN_FILE_MANAGER, QStringLiteral("&Open in file manager")});
    } else {
        menu.push_back({ID_DELETE_FILE, QStringLiteral("&Delete File")});
        // Only a ".sav" holds descriptions of its own.
        const bool described = static_cast<SaveNode*>(node)->Layout().format == SaveFormat::Sav;
        menu.push_back({ID_CHANGE_DESCRIPTION, QStringLiteral("&Change Description"), described});
    }
    OnMenuCommand(TrackCommandMenu(this, menu, ContextMenuPosition(point)), item);
}

// Enter on a save edits its description, as the menu's Change Description does.
void CPcTree::OnEnterKey(CTreeItem* focusItem) {
    if (focusItem)
        OnMenuCommand(ID_CHANGE_DESCRIPTION, focusItem);
}

void CPcTree::OnMenuCommand(int command, CTreeItem* item) {
    DbNode* node = IsOwnItem(item) ? FindNode(item) : nullptr;
    if (!node || jobs.Active() > 0)
        return;
    switch (command) {
        case ID_DELETE_FILE:
            AddToSelection(item);
            DeleteSelectedItems();
            break;
        case ID_CHANGE_DESCRIPTION:
            ChangeDescriptionCommand(item);
            break;
        case ID_REFRESH:
            RefreshFolder(FindFolderOf(item));
            break;
        case ID_FORMAT_DRIVE:
            FormatDriveCommand(FindFolderOf(item));
            break;
        case ID_OPEN_IN_FILE_MANAGER:
            if (FolderNode* folder = FindFolderOf(item))
                openFolder(folder->path);
            break;
        default:
            break;
    }
}

void CPcTree::ChangeDescriptionCommand(CTreeItem* item) {
    DbNode* node = FindNode(item);
    if (!node || node->kind != DbNode::KIND_SAVE || !FindFolderOf(item))
        return;
    auto* save = static_cast<SaveNode*>(node);
    if (save->Layout().format != SaveFormat::Sav)
        return;
    EditDescription(*save, this);
    // The folder's rows read again: the new name may now match another row's, or no longer.
    if (FolderNode* folder = FindFolderOf(item); folder && IsOwnItem(item)) {
        std::vector<RowTexts> texts;
        for (const auto& s : folder->saves) texts.push_back(SaveTexts(*s));
        std::vector<std::wstring> labels = DistinctLabels(texts);
        std::unordered_map<const DbNode*, size_t> indexOf;
        for (size_t i = 0; i < folder->saves.size(); ++i) indexOf[folder->saves[i].get()] = i;
        CTreeItem* folderItem = ItemOf(folder);
        for (CTreeItem* row = folderItem ? folderItem->firstChild : nullptr; row; row = row->nextSibling)
            if (auto it = indexOf.find(FindNode(row)); it != indexOf.end())
                row->label = QString::fromStdWString(labels[it->second]);
    }
    Refresh();
}

void CPcTree::FormatDriveCommand(FolderNode* folder) {
    if (!folder || !folder->isDrive)
        return;
    if (AppMessageBox(FormatQuestion(DriveHeldText(*folder)), MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    const std::filesystem::path root = folder->root;
    const auto volume = FindRemovableVolume(root, volumes);
    if (!volume) {
        AppMessageBox(
            L"The drive " + QFile::decodeName(root.c_str()).toStdWString() + L" is no longer there.", MB_OK);
        return;
    }
    // The formatter keeps the window painting; the folders stay as they are until it is done.
    formatting = true;
    CSkinTreeCtrl::Enable(false);
    formatDrive(QString::fromStdString(volume->device.string()));
    CSkinTreeCtrl::Enable(true);
    formatting = false;
    // The volume may have been unmounted and mounted again meanwhile.
    RunDeferredDriveEvents();
    RefreshFolder(pcDb.FindDrive(root));
}

bool CPcTree::DeleteSelectedItems() {
    if (jobs.Active() > 0)
        return false;
    if (DeleteFromHistory())
        return true;
    const std::vector<NamedSave> saves = SelectedSaves();
    // A folder is never deleted: a Yes would delete nothing.
    if (saves.empty()) {
        if (CountSelected() > 0)
            AppMessageBox(kFolderNotDeletedText, MB_OK);
        return false;
    }
    CSkinTreeCtrl::Enable(false);
    if (!ConfirmDeleteSelection(saves)) {
        CSkinTreeCtrl::Enable(true);
        return false;
    }
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_PC);
    StartJob([this] { DeleteFromPcJob(*this); });
    return true;
}

std::optional<NamedSave> CPcTree::DeletedSave(CTreeItem* item) {
    DbNode* node = IsOwnItem(item) ? FindNode(item) : nullptr;
    if (!node || node->kind != DbNode::KIND_SAVE)
        return std::nullopt;
    const SaveFileLayout layout = static_cast<SaveNode*>(node)->Layout();
    return NamedSave{item->label.toStdWString(),
                     layout.IsSave() ? static_cast<int>(layout.declaredBlocks) : -1};
}

bool CPcTree::DeleteItem(CTreeItem* item, bool relayout) {
    DbNode* node = IsOwnItem(item) ? FindNode(item) : nullptr;
    if (!node || node->kind != DbNode::KIND_SAVE) {
        if (removingFolder)
            CSkinTreeCtrl::DeleteItem(item, relayout);
        return true;
    }
    if (refreshing || removingFolder) {
        CSkinTreeCtrl::DeleteItem(item, relayout);
        return true;
    }
    SendProgress(SIDE_PC, PercentOf(deleteDone, deleteTotal));
    ++deleteDone;
    CSkinTreeCtrl::DeleteItem(item, relayout);
    if (FolderNode* folder = pcDb.DeleteSave(static_cast<SaveNode*>(node), relayout); folder && relayout)
        RefreshDatabase(folder, false);
    return true;
}

bool CPcTree::Expand(CTreeItem* item, int code) {
    // A kept state's saves are read when it first opens.
    if (code != TVE_COLLAPSE && historyFolder.Unopened(item) && !item->expanded && !historyFolder.Open(item))
        return false;
    return CBrowserTree::Expand(item, code);
}

bool CPcTree::HasChildren(CTreeItem* item) const {
    return CBrowserTree::HasChildren(item) || historyFolder.Unopened(item);
}

void CPcTree::HistoryContextMenu(CTreeItem* item, QPoint point) {
    std::vector<MenuCommand> menu;
    if (historyFolder.IsFolderRow(item)) {
        menu.push_back({ID_REFRESH, QStringLiteral("&Refresh")});
        menu.push_back({ID_OPEN_IN_FILE_MANAGER, QStringLiteral("&Open in file manager")});
    } else if (historyFolder.IsStateRow(item)) {
        menu.push_back({ID_RESTORE_KEPT_STATE, QStringLiteral("&Restore Card to This State\u2026"),
                        static_cast<bool>(restoreCard)});
        menu.push_back({ID_DELETE_KEPT_STATE, QStringLiteral("&Delete Kept State")});
    } else {
        // Kept saves are read-only.
        menu.push_back({ID_DELETE_FILE, QStringLiteral("&Delete File"), false});
        menu.push_back({ID_CHANGE_DESCRIPTION, QStringLiteral("&Change Description"), false});
    }
    const int command = TrackCommandMenu(this, menu, ContextMenuPosition(point));
    if (!IsOwnItem(item) || jobs.Active() > 0)
        return;
    switch (command) {
        case ID_REFRESH:
            historyFolder.Relist();
            folderWatcher.Remember(CardHistoryFolder::Folder());
            break;
        case ID_OPEN_IN_FILE_MANAGER:
            openFolder(CardHistoryFolder::Folder());
            break;
        case ID_DELETE_KEPT_STATE:
            ClearSelection();
            AddToSelection(item);
            DeleteFromHistory();
            break;
        case ID_RESTORE_KEPT_STATE:
            if (const KeptState* state = historyFolder.StateOf(item); state && restoreCard)
                restoreCard(state->path);
            break;
        default:
            break;
    }
}

bool CPcTree::DeleteFromHistory() {
    std::vector<CTreeItem*> states;
    bool keptSaves = false, others = false;
    for (CTreeItem* item : GetSelection()) {
        if (!item)
            continue;
        if (historyFolder.IsStateRow(item))
            states.push_back(item);
        else if (historyFolder.IsSaveRow(item))
            keptSaves = true;
        else if (!historyFolder.IsFolderRow(item))
            others = true;
    }
    if (others && !states.empty()) {
        // One question cannot cover both: a state's question names what its saves were.
        AppMessageBox(kDeleteStatesApartText, MB_OK);
        return true;
    }
    // The history's own row is a folder, as the others are.
    if (others || (states.empty() && !keptSaves))
        return false;
    if (states.empty()) {
        AppMessageBox(
            L"The saves of a kept card state are read-only. Delete the state itself to remove it from "
            L"the card history.",
            MB_OK);
        return true;
    }
    CSkinTreeCtrl::Enable(false);
    historyFolder.DeleteStates(states);
    folderWatcher.Remember(CardHistoryFolder::Folder());
    CSkinTreeCtrl::Enable(true);
    return true;
}
