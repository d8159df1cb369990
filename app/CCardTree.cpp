// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CCardTree.h"

#include <QLabel>
#include <QMimeData>
#include <utility>

#include "app/AppMessages.h"
#include "app/BrowserSupport.h"
#include "app/CMainDlg.h"
#include "app/CardSources.h"
#include "app/DragData.h"
#include "app/SaveArtView.h"
#include "app/TransferJobs.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/SaveArt.h"
#include "platform/DebugLog.h"
#include "platform/MessageBox.h"
#include "reader/CAU9382Exception.h"
#include "reader/DriverCheck.h"
#include "res/StringTable.h"
#include "saves/SaveMessages.h"
#include "transfer/MediumReach.h"

// Runs the card side of the window: it opens and closes the reader, lists the card's saves as tree
// rows, and turns drags, drops, menu choices and tooltips into reads or changes of the card.
// Reading, adding and deleting run as jobs, while formatting runs straight on the GUI thread.
// Requests that arrive during a job are kept as pending flags, and AfterJob acts on them when the
// last job has ended. Rows reach their saves through saveOfItem, whose keys are row pointers, so
// it is emptied whenever the rows are. A command that changes the card passes WriteRefused first,
// and again after its questions where it has asked any.
bool g_cardDragActive = false;

namespace {
// Both delete ids lead to DeleteSelectedItems, though the context menu offers only ID_DELETE.
// OnMenuCommand ignores an id that is not in this list.
enum : int {
    ID_FORMAT_CARD = 32784,
    ID_DELETE_FILE = 32772,
    ID_DELETE = 32787,
    ID_OPEN_CARD_IMAGE = 32791,
    ID_TRY_DEMO_CARD = 32792,
    ID_USE_CARD_READER = 32793,
    ID_BACK_UP_CARD = 32796,
    ID_RESTORE_CARD = 32797,
    ID_REPAIR_CARD = 32798
};
const QString kOpenCardImageText = QStringLiteral("Open card image…");
const QString kTryDemoCardText = QStringLiteral("Try the demo card");
constexpr int kRootImage = 5;
constexpr int kSaveImage = 4;

// QString::arg replaces the lowest-numbered marker left in the text, so the values must be given
// in the order %1, %2 and so on.
QString CardTip(const wchar_t* format, std::initializer_list<int> values) {
    QString text = QString::fromWCharArray(format);
    for (int v : values) text = text.arg(v);
    return text;
}
}  // namespace

// The links stay hidden until UpdateCardArea finds both source commands set and no reader present.
// The href words "open" and "demo" are what OnStartLink receives.
CCardTree::CCardTree(CSkinScrollBar* scrollBar) : CBrowserTree(scrollBar, 165) {
    cardDb.SetOwner(this);
    startLinks = new QLabel(this);
    startLinks->setText(
        QStringLiteral("<p>No card reader.</p><p><a href=\"open\">%1</a></p><p><a href=\"demo\">%2</a></p>")
            .arg(kOpenCardImageText.toHtmlEscaped(), kTryDemoCardText.toHtmlEscaped()));
    startLinks->setTextFormat(Qt::RichText);
    startLinks->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    startLinks->setGeometry(10, 30, 267, 110);
    startLinks->setStyleSheet(QStringLiteral("color: rgb(33, 33, 53); background: transparent;"));
    connect(startLinks, &QLabel::linkActivated, this, &CCardTree::OnStartLink);
    startLinks->hide();
}

void CCardTree::SetCardReaderCommand(std::function<void()> useReader, std::function<bool()> imageOpen) {
    useCardReader = std::move(useReader);
    cardImageOpen = std::move(imageOpen);
}

// The start links need both commands, so the card area is brought up to date as soon as they are
// set.
void CCardTree::SetCardSourceCommands(std::function<void()> openImage, std::function<void()> tryDemo) {
    openCardImage = std::move(openImage);
    tryDemoCard = std::move(tryDemo);
    UpdateCardArea();
}

// The pointer is kept and written to on later updates, so the label must stay alive as long as
// this tree uses it. Null is allowed and turns the free-space line off.
void CCardTree::SetSpaceLabel(QLabel* label) {
    spaceLabel = label;
    UpdateCardArea();
}

// Goes through OnMenuCommand so that a click on a link meets the same check for running jobs as
// the menu does. Any link other than "demo" opens a card image.
void CCardTree::OnStartLink(const QString& link) {
    OnMenuCommand(link == QLatin1String("demo") ? ID_TRY_DEMO_CARD : ID_OPEN_CARD_IMAGE);
}

void CCardTree::UpdateCardArea() {
    startLinks->setVisible(!readerPresent && openCardImage && tryDemoCard);
    if (!spaceLabel)
        return;
    // A card in rescue mode looks like any other in the tree: the line says why nothing can be
    // dropped on it and where the way out is.
    if (readerPresent && rescueMode) {
        spaceLabel->setText(
            QStringLiteral("Rescue mode, read-only \u00b7 Repair card\u2026 is on the card's menu"));
        return;
    }
    // Five sectors are left out of the total: a medium of 1024 sectors is shown as 1019 blocks. A
    // total of zero or less, or a negative free count, leaves the line empty.
    const int total = GetMediumSectors() - 5;
    const bool known = readerPresent && cardDb.ImageOpened() && total > 0 && GetUsableFreeSectors() >= 0;
    spaceLabel->setText(known ? QStringLiteral("%1 of %2 blocks free").arg(GetUsableFreeSectors()).arg(total)
                              : QString());
}

// Jobs hold a reference to this tree, so they are stopped before anything is torn down. The store
// then loses its owner, because it outlives this body as a member and must not call back into a
// tree that is half destroyed.
CCardTree::~CCardTree() {
    StopJobs();
    cardDb.SetOwner(nullptr);
}

// Returns true at once when the reader is already open, without opening it again or telling the
// main window. False can also mean "not yet": with a job running the check is only noted, and
// AfterJob repeats it.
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
    // Reached only with no job running, so the store is not reopened under a worker. The main
    // window is told of either result, and its answer to a reader that is present is what starts
    // the card read.
    readerPresent = cardDb.OpenReader();
    UpdateCardArea();
    SendToMainWindow(readerPresent ? WM_APP_READER_PRESENT : WM_APP_READER_ABSENT);
    return readerPresent;
}

// The flag falls first, so that whatever looks at readerPresent from now on treats the card as
// gone, even while a job still has the store open.
void CCardTree::ReaderRemoved() {
    readerPresent = false;
    // A job may be inside the reader right now: it is closed when the job has ended.
    if (jobs.Active() > 0) {
        closePending = true;
        // The rows go at once, although the store stays open for the job. The map goes with them,
        // since its keys would otherwise point at deleted rows.
        DeleteAllItems(true);
        saveOfItem.clear();
        rootItem = nullptr;
    } else {
        CloseReaderAndEmpty();
    }
    UpdateCardArea();
    SendToMainWindow(WM_APP_READER_ABSENT);
}

// Call it only with no job running, since it closes the store a job would be using. Clearing
// closePending keeps AfterJob from closing a reader that is opened later.
void CCardTree::CloseReaderAndEmpty() {
    cardDb.CloseReader();
    DeleteAllItems(true);
    saveOfItem.clear();
    rootItem = nullptr;
    ForgetDragChoice();
    closePending = false;
}

// Requests made during a job share one flag, so three of them lead to a single read afterwards.
void CCardTree::StartCardRead() {
    if (jobs.Active() > 0) {
        readPending = true;
        return;
    }
    StartJob([this] { CardReadJob(*this); });
}

// Does nothing until the last job has ended, and nothing at all once the program is ending, when
// no new job may start.
void CCardTree::AfterJob() {
    if (jobs.Active() > 0 || terminating)
        return;
    UpdateCardArea();
    // The old reader is closed before a new one is looked for. When a reader is pulled out and put
    // back during one job, both flags are set: the store is closed here, and CheckReader below
    // opens it afresh.
    if (closePending)
        CloseReaderAndEmpty();
    // The flags are taken and cleared before the calls, because CheckReader and StartCardRead may
    // set them again for the next round.
    const bool check = std::exchange(checkPending, false);
    const bool read = std::exchange(readPending, false);
    // A reader found by the check is read through the main window's answer to it.
    if (check)
        CheckReader();
    else if (read && readerPresent)
        StartCardRead();
}

void CCardTree::ClearTree(bool withRoot) {
    DeleteAllItems(true);
    saveOfItem.clear();
    rootItem = nullptr;
    ForgetDragChoice();
    if (!withRoot)
        return;
    // The base class's InsertItem is named outright, with a null parent, to make the top-level row
    // the saves hang under. It is opened at once so that they show without a click.
    rootItem = CSkinTreeCtrl::InsertItem(QStringLiteral("Image Database"), nullptr, true);
    rootItem->expanded = 1;
}

void CCardTree::RebuildList() {
    RunOnGuiThread([this] {
        // Without a reader not even the root row is put back, which leaves the area free for the
        // start links.
        ClearTree(readerPresent);
        if (!readerPresent) {
            cardDb.ClearList();
            UpdateCardArea();
            return;
        }
        // The old rows are gone by now, so none of them can lead to a node that the new listing
        // replaces.
        const std::vector<std::wstring> labels = cardDb.BuildList();
        const auto& saves = cardDb.Saves();
        // Label i belongs to save i, and the loop stops at the shorter of the two lists. The map
        // holds plain pointers: the nodes belong to the store.
        for (size_t i = 0; i < saves.size() && i < labels.size(); ++i)
            saveOfItem[CSkinTreeCtrl::InsertItem(QString::fromStdWString(labels[i]), rootItem, true)] =
                saves[i].get();
        AfterListing();
        RecalcLayout();
        Refresh();
        UpdateCardArea();
        TORVELIN_LOG("card listed: %d files", GetFileCount());
    });
}

// The store calls this during a read, so throwing from here is how a long read is broken off.
void CCardTree::ReadProgress(int percent) {
    // The read stops at the next chunk once the program is ending.
    if (terminating)
        throw CAU9382Exception(L"CAU9382::ReadAll() stopped at exit");
    SendChunkProgress(SIDE_CARD, percent);
}

// A row counts only if it is in the map and the store still holds its node. The second test
// catches a node dropped by a newer listing while its row is still there. The node stays the
// store's: do not delete it or keep it across a listing.
SaveNode* CCardTree::FindSave(const CTreeItem* item) const {
    auto found = saveOfItem.find(item);
    if (found == saveOfItem.end() || !cardDb.Holds(found->second))
        return nullptr;
    return found->second;
}

bool CCardTree::CanStartDrag(QPoint) {
    if (g_cardDragActive)
        return false;
    // The row under the point where the button went down is taken, not the one under the pointer
    // now, which may have moved on to another row.
    CTreeItem* item = HitTest(mouseDownPoint.x(), mouseDownPoint.y());
    if (!item)
        return false;
    SaveNode* save = FindSave(item);
    if (!save && rescueMode && FindRescued(item)) {
        // A rescued save has no node in the store, so an empty one takes its place: StartDrag only
        // asks whether dragSave is set. BuildDragData looks the row up with FindRescued and never
        // reads this node.
        rescueNodes.push_back(std::make_unique<SaveNode>());
        save = rescueNodes.back().get();
    }
    if (!save)
        return false;
    dragItem = item;
    dragSave = save;
    return true;
}

// Extracts the files before the drag begins, so it may take time and show messages. A save that
// cannot be extracted is left out and the others still go, so the list of files may end up empty.
QMimeData* CCardTree::BuildDragData() {
    SelectForDrag();
    std::vector<std::filesystem::path> files;
    // A copy: the selection is the tree's and must not change under the loop.
    const std::vector<CTreeItem*> selected = GetSelection();
    for (CTreeItem* item : selected) {
        // In rescue mode the rescued saves are tried first, as their rows are extracted by another
        // route than the store's.
        if (const RescuedSave* rescued = rescueMode ? FindRescued(item) : nullptr) {
            std::filesystem::path path = ExtractRescued(*rescued);
            if (!path.empty())
                files.push_back(path);
            continue;
        }
        SaveNode* save = item ? FindSave(item) : nullptr;
        if (!save)
            continue;
        if (BeyondMedium(save->cardIndex)) {
            AppMessageBox(BeyondMediumText(save->longName), MB_OK);
            continue;
        }
        // Tells two failures apart: a file that could not be written, which has been reported
        // already, and a save that could not be read whole, which is reported below.
        bool writeFailed = false;
        if (cardDb.ExtractSave(save, &writeFailed) && !save->extractedPath.empty()) {
            files.push_back(save->extractedPath);
        } else if (!writeFailed) {
            // A copy that could not be written has had its message, naming the file and the cause.
            AppMessageBox(FillText(kExtractDamagedText, save->longName), MB_OK);
        }
    }
    return MakeDragData(kFmtOnlineFile, window(), files);
}

bool CCardTree::StartDrag() {
    if (g_cardDragActive || !leftButtonDown || !dragSave)
        return false;
    // Set before the extraction, not just before the drag, because the message boxes shown there
    // let events through and a second drag could start meanwhile.
    g_cardDragActive = true;
    // Counted before the extraction, so that RunDragUnlessInterrupted can tell whether a message
    // box came up since.
    const unsigned boxesBefore = MessageBoxesShown();
    QMimeData* data = BuildDragData();
    // The press is used up here, so the same one cannot start another drag. The node pointer is
    // dropped too, since a listing during the drag could free it.
    leftButtonDown = false;
    dragSave = nullptr;
    RunDragUnlessInterrupted(this, data, boxesBefore);
    g_cardDragActive = false;
    return true;
}

// The program's own formats are looked at before URLs, so data carrying both is judged by whether
// it comes from this window. Saves of this card are accepted here, although OnDrop later does
// nothing with them.
Qt::DropAction CCardTree::OnDragEnter(QWidget*, const QMimeData* data, unsigned, QPoint point) {
    if (data->hasFormat(kFmtOnlineFile))
        dropAccepted = CarriesIdentityOf(data, kFmtOnlineFile, window());
    else if (data->hasFormat(kFmtLocalFile))
        dropAccepted = CarriesIdentityOf(data, kFmtLocalFile, window());
    else
        dropAccepted = data->hasUrls();
    ShowDropTarget(data, point);
    return dropAccepted ? Qt::CopyAction : Qt::IgnoreAction;
}

// A drop anywhere goes onto the card: its root row, unless OnDrop would refuse it.
CTreeItem* CCardTree::DropTargetRow(const QMimeData* data, QPoint) {
    if (!readerPresent || jobs.Active() > 0 || !cardDb.ImageOpened() || data->hasFormat(kFmtOnlineFile))
        return nullptr;
    if (data->hasFormat(kFmtLocalFile) && !CarriesIdentityOf(data, kFmtLocalFile, window()))
        return nullptr;
    // Asked directly and not through WriteRefused, which would show a message and might start a
    // fresh read while the user is still dragging.
    if (!StandInImageUnwritable().empty())
        return nullptr;
    return rootItem;
}

namespace {
constexpr wchar_t kRescueDropText[] =
    L"The card is damaged and open read-only in rescue mode: nothing can be copied onto it until it is "
    L"repaired (Repair card… on the card's menu) or formatted.";
}  // namespace

// Returns false on every path, also when the files are taken: the result says nothing about
// success, and the copying goes on in a job after the return.
bool CCardTree::OnDrop(QWidget*, const QMimeData* data, Qt::DropAction, QPoint) {
    leftButtonDown = false;
    SetDropHighlight(nullptr);
    if (!readerPresent)
        return false;
    // A job of this card still works from the Temp folder: the files wait for no one.
    if (jobs.Active() > 0) {
        AppMessageBox(kCardBusyText, MB_OK);
        return false;
    }
    // A card that could not be read is never written to, except by formatting it; nor is one listed
    // in rescue mode.
    if (!cardDb.ImageOpened() || rescueMode) {
        AppMessageBox(rescueMode ? std::wstring(kRescueDropText) : cardDb.ReadErrorText(), MB_OK);
        return false;
    }
    // What is dropped may itself lie there: saves the PC browser took from the card history.
    std::vector<std::filesystem::path> dropped = DroppedFiles(data);
    // Comes after the check for running jobs, which may still need files in Temp. The dropped
    // files are passed along because they may lie in that folder themselves, and emptying it
    // blindly would delete what is about to be copied.
    CMainDlg::EmptyTempFolder(data->hasFormat(kFmtOnlineFile) ? std::vector<std::filesystem::path>{}
                                                              : dropped);
    // Saves of this card, dropped back onto it, and anything of another running copy.
    if (data->hasFormat(kFmtOnlineFile))
        return false;
    if (data->hasFormat(kFmtLocalFile) && !CarriesIdentityOf(data, kFmtLocalFile, window()))
        return false;
    // Last before the job, since both may show a message: there is no point in asking about a drop
    // that was already turned away above.
    if (WriteRefused() || KeepsSavesOnlyInDamagedCopies())
        return false;
    // Sent before the job starts, so that the main window has begun its progress display when the
    // first report arrives.
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    StartAddToCard(std::move(dropped));
    return false;
}

void CCardTree::StartAddToCard(std::vector<std::filesystem::path> paths) {
    // The job owns its list of paths, as OnDrop has returned by the time it runs. The lambda is
    // mutable so that the list can be moved on, not copied.
    StartJob([this, paths = std::move(paths)]() mutable { AddToCardJob(*this, std::move(paths)); });
}

QString CCardTree::GetToolTipText(int x, int y) {
    tipText.clear();
    // While a job changes the card, its figures are not to be read.
    if (!readerPresent || !isEnabled() || jobs.Active() > 0 || !cardDb.ImageOpened())
        return tipText;
    CTreeItem* item = HitTest(x, y);
    const int sectorSize = GetSectorSize();
    if (SaveNode* save = item ? FindSave(item) : nullptr) {
        // The size is multiplied before it is divided, because sectors may be smaller than 1024
        // bytes: 3 blocks of 512 bytes give 1536 / 1024 = 1k, while 512 / 1024 taken first would
        // give 0.
        const int blocks = GetLE16(&save->entry[CardDirEntry::SECTOR_COUNT]);
        CardDirEntry entry;
        std::copy(save->entry.begin(), save->entry.end(), entry.bytes.begin());
        tipText = QString::fromStdWString(save->longName + L"\r\n" + save->saveName) +
                  CardTip(L"\r\nSize %1k (%2 Blocks)", {blocks * sectorSize / 1024, blocks}) +
                  QStringLiteral("\r\n") + SaveDetailsText(entry, -1);
        // Blocks count from 0, so with 1024 sectors in reach on a card of 2048 the line names
        // blocks 1024-2047.
        if (BeyondMedium(save->cardIndex))
            tipText += QStringLiteral("\r\nOut of the card reader's reach: it lies partly in blocks %1-%2")
                           .arg(GetMediumSectors())
                           .arg(GetSectorCount() - 1);
    } else {
        // Shown for the root row, the empty area and any row that is no listed save. The total is
        // the card's full sector count, without the five that UpdateCardArea takes off, so the two
        // totals differ.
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
    SaveNode* save = FindSave(item);
    const CardDirEntry* entry = save ? GetParsedEntry(save->cardIndex) : nullptr;
    // These tests need only the directory entry, so the sectors are read just for saves that have
    // an image of their own to show.
    if (!entry || !ShowsOwnArt(*entry) || !SaveArtLayout::FromEntry(*entry).hasImage)
        return std::nullopt;
    SaveArt art = DecodeSaveArt(*entry, SaveBytes::OnCard(*entry));
    // Art that decoded with a problem is dropped whole, so a row never gets a half-read picture.
    if (!art.problem.empty())
        return std::nullopt;
    return art;
}

int CCardTree::GetItemImage(CTreeItem* item) {
    return item && item->depth == 0 ? kRootImage : kSaveImage;
}

void CCardTree::OnContextMenu(QPoint point) {
    CTreeItem* item = HitTest(point.x(), point.y());
    std::vector<MenuCommand> menu;
    // Both source commands must be set, and no job may be running, since changing the source would
    // take the card away from it.
    const bool canSwitch = openCardImage && tryDemoCard && jobs.Active() == 0;
    if (!item) {
        // The empty card area, while no reader is there: what can stand in for it.
        if (readerPresent || !canSwitch)
            return;
        menu.push_back({ID_OPEN_CARD_IMAGE, kOpenCardImageText});
        menu.push_back({ID_TRY_DEMO_CARD, kTryDemoCardText});
    } else if (FindSave(item)) {
        menu.push_back({ID_DELETE, QStringLiteral("&Delete")});
    } else if (FindRescued(item)) {
        // A rescued save can be dragged out but not deleted, so its row has no menu. The branch is
        // needed to keep it from falling through to the card's own menu below.
        return;
    } else {
        menu.push_back({ID_FORMAT_CARD, QStringLiteral("&Format Card")});
        if (rescueMode)
            menu.push_back({ID_REPAIR_CARD, QStringLiteral("&Repair card\u2026")});
        menu.push_back({ID_BACK_UP_CARD, QStringLiteral("&Back up card to a file\u2026")});
        menu.push_back({ID_RESTORE_CARD, QStringLiteral("Re&store card from\u2026")});
        if (canSwitch) {
            menu.push_back({ID_OPEN_CARD_IMAGE, kOpenCardImageText});
            menu.push_back({ID_TRY_DEMO_CARD, kTryDemoCardText});
        }
        if (useCardReader && cardImageOpen && cardImageOpen() && jobs.Active() == 0)
            menu.push_back({ID_USE_CARD_READER, QStringLiteral("Use the card reader")});
    }
    // A job may have started while the menu was open, so the commands check for one again and do
    // not rely on what was true when the menu was built.
    OnMenuCommand(TrackCommandMenu(this, menu, ContextMenuPosition(point)));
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
        case ID_BACK_UP_CARD:
            BackUpCardCommand();
            break;
        case ID_RESTORE_CARD:
            RestoreCardCommand();
            break;
        case ID_REPAIR_CARD:
            RepairCardCommand();
            break;
        case ID_OPEN_CARD_IMAGE:
            if (openCardImage && jobs.Active() == 0)
                openCardImage();
            break;
        case ID_TRY_DEMO_CARD:
            if (tryDemoCard && jobs.Active() == 0)
                tryDemoCard();
            break;
        case ID_USE_CARD_READER:
            if (useCardReader && jobs.Active() == 0)
                useCardReader();
            break;
        default:
            break;
    }
}

// The answer is written through a reference from the GUI thread, so the lambda must have finished
// before RunOnGuiThread returns.
bool CCardTree::ReadAgainIfChangedElsewhere() {
    bool changed = false;
    RunOnGuiThread([&] {
        // Written over, what another program put into the image would be lost.
        const std::wstring why = StandInImageChangedElsewhere();
        if (why.empty())
            return;
        changed = true;
        // Reloaded before the message, so that one box can report both the change and how the
        // reload went. The read below is requested either way; when a job is asking, it waits
        // until that job has ended.
        const std::wstring reloadFailed = ReloadStandInImage();
        AppMessageBox(why + L" " + (reloadFailed.empty() ? L"The card is read again." : reloadFailed), MB_OK);
        StartCardRead();
    });
    return changed;
}

// True means the caller must give up its command. That includes an image changed elsewhere, even
// if it can be written, because the command was chosen from a listing that is now out of date.
bool CCardTree::WriteRefused() {
    if (ReadAgainIfChangedElsewhere())
        return true;
    const std::wstring why = StandInImageUnwritable();
    if (why.empty())
        return false;
    AppMessageBox(why, MB_OK);
    return true;
}

void CCardTree::FormatCardCommand() {
    // ImageOpened is not asked for here, unlike in DeleteSelectedItems: a card that does not open
    // can still be formatted.
    if (!readerPresent || jobs.Active() > 0 || WriteRefused())
        return;
    // The file may have changed while the question was up.
    if (AppMessageBox(FormatQuestion(HeldText()), MB_YESNO | MB_DEFBUTTON2) != IDYES || WriteRefused())
        return;
    // Formatting runs on the GUI thread without a job, so the tree is disabled until the new
    // listing stands.
    CSkinTreeCtrl::Enable(false);
    WriteSystemFileSector();
    FormatCard(0);
    WriteSystemFileSector();
    RebuildList();
    CSkinTreeCtrl::Enable(true);
    // Asked once more after the writes, in case another program changed the image while the card
    // was being formatted.
    ReadAgainIfChangedElsewhere();
}

// True means that the delete job was started, not that the saves are gone.
bool CCardTree::DeleteSelectedItems() {
    if (!readerPresent || jobs.Active() > 0 || !cardDb.ImageOpened() || WriteRefused())
        return false;
    const std::vector<NamedSave> saves = SelectedSaves();
    // The card's row is no save: a Yes would delete nothing.
    if (saves.empty()) {
        // With nothing selected at all the command ends silently. The message is for a selection
        // made up of rows that are no saves.
        if (CountSelected() > 0)
            AppMessageBox(kNoSaveSelectedText, MB_OK);
        return false;
    }
    // The file may have changed while the questions were up.
    if (!ConfirmDeleteSelection(saves) || KeepsSavesOnlyInDamagedCopies() || WriteRefused())
        return false;
    SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
    StartJob([this] { DeleteFromCardJob(*this); });
    return true;
}

// Empty for the card's row and for rescued saves, which have no node, so they never enter the list
// of saves to delete. The second value is the block count from the directory entry.
std::optional<NamedSave> CCardTree::DeletedSave(CTreeItem* item) {
    const SaveNode* save = FindSave(item);
    if (!save)
        return std::nullopt;
    return NamedSave{item->label.toStdWString(), GetLE16(&save->entry[CardDirEntry::SECTOR_COUNT])};
}

std::wstring CCardTree::HeldText() const {
    // Tested first because rescue keeps its own list: the count must come from rescueItems and not
    // from the store's saves.
    if (rescueMode)
        return L"The card does not open; rescue lists " +
               CountText(static_cast<int64_t>(rescueItems.size()), L"save") + L" on it.";
    if (!cardDb.ImageOpened())
        return L"The card does not open, so what it holds is not known.";
    return L"The card holds " + CountText(static_cast<int64_t>(cardDb.Saves().size()), L"save") + L".";
}
