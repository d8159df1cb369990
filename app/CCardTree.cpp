#include "app/CCardTree.h"

#include <QMimeData>
#include <utility>

#include "app/AppMessages.h"
#include "app/BrowserSupport.h"
#include "app/CMainDlg.h"
#include "app/DragData.h"
#include "app/SaveArtView.h"
#include "app/TransferJobs.h"
#include "card/CardFile.h"
#include "card/CardImage.h"
#include "card/SaveArt.h"
#include "platform/DebugLog.h"
#include "platform/MessageBox.h"
#include "reader/CAU9382Exception.h"
#include "reader/DriverCheck.h"
#include "res/StringTable.h"

bool g_cardDragActive = false;

namespace {
enum : int { ID_FORMAT_CARD = 32784, ID_DELETE_FILE = 32772, ID_DELETE = 32787 };
constexpr int kRootImage = 5;
constexpr int kSaveImage = 4;
constexpr wchar_t kCardUnreadableText[] = L"Error reading card - remove and restart the application";

QString CardTip(const wchar_t* format, std::initializer_list<int> values) {
    QString text = QString::fromWCharArray(format);
    for (int v : values) text = text.arg(v);
    return text;
}
}  // namespace

CCardTree::CCardTree(CSkinScrollBar* scrollBar) : CBrowserTree(scrollBar, 165) {
    cardDb.SetOwner(this);
}

CCardTree::~CCardTree() {
    StopJobs();
    cardDb.SetOwner(nullptr);
}

bool CCardTree::CheckReader() {
    if (readerPresent)
        return true;
    // A job still holds the card store of the reader that went away: look again when it ends.
    if (jobs.Active() > 0) {
        checkPending = true;
        return false;
    }
    if (!CheckDriver()) {
        readerPresent = false;
        return false;
    }
    readerPresent = cardDb.OpenReader();
    SendToMainWindow(readerPresent ? WM_APP_READER_PRESENT : WM_APP_READER_ABSENT);
    return readerPresent;
}

void CCardTree::ReaderRemoved() {
    readerPresent = false;
    // A job may be inside the reader right now: it is closed when the job has ended.
    if (jobs.Active() > 0) {
        closePending = true;
        DeleteAllItems(true);
        rootItem = nullptr;
    } else {
        CloseReaderAndEmpty();
    }
    SendToMainWindow(WM_APP_READER_ABSENT);
}

void CCardTree::CloseReaderAndEmpty() {
    cardDb.CloseReader();
    DeleteAllItems(true);
    rootItem = nullptr;
    ForgetDragChoice();
    closePending = false;
}

void CCardTree::StartCardRead() {
    if (jobs.Active() > 0) {
        readPending = true;
        return;
    }
    StartJob([this] { CardReadJob(*this); });
}

void CCardTree::AfterJob() {
    if (jobs.Active() > 0 || terminating)
        return;
    if (closePending)
        CloseReaderAndEmpty();
    const bool check = std::exchange(checkPending, false);
    const bool read = std::exchange(readPending, false);
    // A reader found by the check is read through the main window's answer to it.
    if (check)
        CheckReader();
    else if (read && readerPresent)
        StartCardRead();
}

void CCardTree::RebuildList() {
    RunOnGuiThread([this] {
        DeleteAllItems(true);
        rootItem = nullptr;
        ForgetDragChoice();
        if (!readerPresent) {
            cardDb.ClearList();
            return;
        }
        rootItem = CSkinTreeCtrl::InsertItem(QStringLiteral("Image Database"), nullptr, true);
        rootItem->expanded = 1;
        cardDb.BuildList();
        RecalcLayout();
        Refresh();
        TORVELIN_LOG("card listed: %d files", GetFileCount());
    });
}

void CCardTree::ReadProgress(int percent) {
    // The read stops at the next chunk once the program is ending.
    if (terminating)
        throw CAU9382Exception(L"CAU9382::ReadAll() stopped at exit");
    SendToMainWindow(WM_APP_PROGRESS, static_cast<uintptr_t>(percent), SIDE_CARD);
}

CTreeItem* CCardTree::InsertItem(const std::wstring& label, CTreeItem* parent) {
    CTreeItem* item = nullptr;
    RunOnGuiThread([&] { item = CSkinTreeCtrl::InsertItem(QString::fromStdWString(label), parent, true); });
    return item;
}

bool CCardTree::CanStartDrag(QPoint) {
    if (g_cardDragActive)
        return false;
    CTreeItem* item = HitTest(mouseDownPoint.x(), mouseDownPoint.y());
    if (!item)
        return false;
    SaveNode* save = cardDb.FindSave(item);
    if (!save)
        return false;
    dragItem = item;
    dragSave = save;
    return true;
}

QMimeData* CCardTree::BuildDragData() {
    SelectForDrag();
    std::vector<std::filesystem::path> files;
    // A copy: the selection is the tree's and must not change under the loop.
    const std::vector<CTreeItem*> selected = GetSelection();
    for (CTreeItem* item : selected) {
        SaveNode* save = item ? cardDb.FindSave(item) : nullptr;
        if (!save)
            continue;
        if (cardDb.ExtractSave(item) && !save->extractedPath.empty()) {
            files.push_back(save->extractedPath);
        } else {
            AppMessageBox(L"Could not extract the file " + save->longName + L", file damaged.", MB_OK);
        }
    }
    return MakeDragData(kFmtOnlineFile, window(), files);
}

bool CCardTree::StartDrag() {
    if (g_cardDragActive || !leftButtonDown || !dragSave)
        return false;
    g_cardDragActive = true;
    QMimeData* data = BuildDragData();
    leftButtonDown = false;
    dragSave = nullptr;
    RunDragLoop(this, data);
    g_cardDragActive = false;
    return true;
}

Qt::DropAction CCardTree::OnDragEnter(QWidget*, const QMimeData* data, unsigned, QPoint) {
    if (data->hasFormat(kFmtOnlineFile))
        dropAccepted = CarriesIdentityOf(data, kFmtOnlineFile, window());
    else if (data->hasFormat(kFmtLocalFile))
        dropAccepted = CarriesIdentityOf(data, kFmtLocalFile, window());
    else
        dropAccepted = data->hasUrls();
    return dropAccepted ? Qt::CopyAction : Qt::IgnoreAction;
}

bool CCardTree::OnDrop(QWidget*, const QMimeData* data, Qt::DropAction, QPoint) {
    leftButtonDown = false;
    if (!readerPresent)
        return false;
    // A job of this card still works from the Temp folder: the files wait for no one.
    if (jobs.Active() > 0) {
        AppMessageBox(kCardBusyText, MB_OK);
        return false;
    }
    // A card that could not be read is never written to, except by formatting it.
    if (!cardDb.ImageOpened()) {
        AppMessageBox(kCardUnreadableText, MB_OK);
        return false;
    }
    CMainDlg::EmptyTempFolder();
    // Saves of this card, dropped back onto it, and anything of another running copy.
    if (data->hasFormat(kFmtOnlineFile))
        return false;
    if (data->hasFormat(kFmtLocalFile) && !CarriesIdentityOf(data, kFmtLocalFile, window()))
        return false;
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    StartAddToCard(DroppedFiles(data));
    return false;
}

void CCardTree::StartAddToCard(std::vector<std::filesystem::path> paths) {
    StartJob([this, paths = std::move(paths)]() mutable { AddToCardJob(*this, std::move(paths)); });
}

QString CCardTree::GetToolTipText(int x, int y) {
    tipText.clear();
    // While a job changes the card, its figures are not to be read.
    if (!readerPresent || !isEnabled() || jobs.Active() > 0 || !cardDb.ImageOpened())
        return tipText;
    CTreeItem* item = HitTest(x, y);
    const int sectorSize = GetSectorSize();
    if (SaveNode* save = item ? cardDb.FindSave(item) : nullptr) {
        const int blocks = GetLE16(&save->entry[CardDirEntry::SECTOR_COUNT]);
        CardDirEntry entry;
        std::copy(save->entry.begin(), save->entry.end(), entry.bytes.begin());
        tipText = QString::fromStdWString(save->longName + L"\r\n" + save->saveName) +
                  CardTip(L"\r\nSize %1k (%2 Blocks)", {blocks * sectorSize / 1024, blocks}) +
                  QStringLiteral("\r\n") + SaveDetailsText(entry, -1);
    } else {
        const int freeSectors = GetFreeSectors();
        const int total = GetSectorCount();
        tipText = CardTip(L"Free Space %1k (%2 Blocks) \r\n Total Size %3k (%4 Blocks)",
                          {freeSectors * sectorSize / 1024, freeSectors, total * sectorSize / 1024, total});
    }
    return tipText;
}

std::optional<SaveArt> CCardTree::RowArt(CTreeItem* item) {
    // While a job changes the card, its sectors are not to be read.
    if (!readerPresent || jobs.Active() > 0 || !cardDb.ImageOpened())
        return std::nullopt;
    SaveNode* save = cardDb.FindSave(item);
    const CardDirEntry* entry = save ? GetParsedEntry(save->cardIndex) : nullptr;
    if (!entry || !ShowsOwnArt(*entry) || !SaveArtLayout::FromEntry(*entry).hasImage)
        return std::nullopt;
    SaveArt art = DecodeSaveArt(*entry, SaveBytes::OnCard(*entry));
    if (!art.problem.empty())
        return std::nullopt;
    return art;
}

int CCardTree::GetItemImage(CTreeItem* item) {
    return item && item->depth == 0 ? kRootImage : kSaveImage;
}

void CCardTree::OnContextMenu(QPoint point) {
    CTreeItem* item = HitTest(point.x(), point.y());
    if (!item)
        return;
    std::vector<MenuCommand> menu;
    if (cardDb.FindSave(item))
        menu.push_back({ID_DELETE, QStringLiteral("&Delete")});
    else
        menu.push_back({ID_FORMAT_CARD, QStringLiteral("&Format Card")});
    OnMenuCommand(TrackCommandMenu(this, menu, mapToGlobal(point)));
}

void CCardTree::OnMenuCommand(int command) {
    switch (command) {
        case ID_DELETE:
        case ID_DELETE_FILE:
            DeleteSelectedItems();
            break;
        case ID_FORMAT_CARD:
            FormatCardCommand();
            break;
        default:
            break;
    }
}

void CCardTree::FormatCardCommand() {
    if (!readerPresent || jobs.Active() > 0)
        return;
    if (AppMessageBox(LoadResString(108), MB_YESNO) != IDYES)
        return;
    CSkinTreeCtrl::Enable(false);
    WriteSystemFileSector();
    FormatCard(0);
    WriteSystemFileSector();
    RebuildList();
    CSkinTreeCtrl::Enable(true);
}

bool CCardTree::DeleteSelectedItems() {
    if (!readerPresent || jobs.Active() > 0 || !cardDb.ImageOpened())
        return false;
    if (!ConfirmDeleteSelection())
        return false;
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    StartJob([this] { DeleteFromCardJob(*this); });
    return true;
}
