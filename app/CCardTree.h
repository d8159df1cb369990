// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card browser: the right-hand tree, with the saves of the card in the reader under
// "Image Database". It reads the card when the reader arrives, drags saves out as ".sav" files,
// takes PC saves and file-manager files dropped onto it, deletes saves and formats the card.
// Long work runs on worker threads; they change the tree only through the GUI thread.
#include <QPoint>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Browsers.h"
#include "app/CBrowserTree.h"
#include "app/CardHistoryKeeping.h"
#include "app/CardSources.h"
#include "card/CardRescue.h"
#include "transfer/CardDatabase.h"

class CSkinScrollBar;
class QLabel;
class QMimeData;

// A drag out of the card browser is in progress (GUI thread only).
extern bool g_cardDragActive;

class CCardTree : public CBrowserTree, public CardBrowser, public CardDatabaseOwner {
    Q_OBJECT
public:
    explicit CCardTree(CSkinScrollBar* scrollBar);
    ~CCardTree() override;

    // CardBrowser.
    QWidget* Window() override { return this; }
    bool CheckReader() override;
    void ReaderRemoved() override;
    void StartCardRead() override;
    void MarkTerminating() override { MarkJobsTerminating(); }
    void TerminateWorker() override { StopJobs(); }
    void RebuildList() override;
    // From any thread; the change itself happens on the GUI thread.
    void Enable(bool on) override { EnableFromAnyThread(on); }
    void UseUsbStack(std::shared_ptr<UsbStack> usb) override { cardDb.UseUsbStack(std::move(usb)); }
    void SetCardSourceCommands(std::function<void()> openCardImage,
                               std::function<void()> tryDemoCard) override;
    void SetCardReaderCommand(std::function<void()> useCardReader, std::function<bool()> imageOpen) override;
    void RestoreCardFrom(const std::filesystem::path& file) override;

    // CardDatabaseOwner: called while the store lists or reads.
    void ReadProgress(int percent) override;
    std::wstring StandInName() const override { return StandInImageName(); }
    CTreeItem* RootItem() const { return rootItem; }
    // The listed save of a row; null for the root, a stale row or none.
    SaveNode* FindSave(const CTreeItem* item) const;

    // Hooks.
    bool CanStartDrag(QPoint point) override;
    bool StartDrag() override;
    Qt::DropAction OnDragEnter(QWidget* wnd, const QMimeData* data, unsigned keyState, QPoint point) override;
    bool OnDrop(QWidget* wnd, const QMimeData* data, Qt::DropAction effect, QPoint point) override;
    CTreeItem* DropTargetRow(const QMimeData* data, QPoint point) override;
    QString GetToolTipText(int x, int y) override;
    int GetItemImage(CTreeItem* item) override;
    std::optional<SaveArt> RowArt(CTreeItem* item) override;
    void OnContextMenu(QPoint point) override;
    bool DeleteSelectedItems() override;
    std::optional<NamedSave> DeletedSave(CTreeItem* item) override;

    // The menu commands.
    void OnMenuCommand(int command);
    void FormatCardCommand();
    // The card history's commands: the image to a file, a whole card written back, a damaged
    // card's system structures rewritten (rescue mode only).
    void BackUpCardCommand();
    void RestoreCardCommand();
    void RepairCardCommand();
    // A card that does not open, listed read-only from what the rescue analysis trusts.
    bool RescueMode() const { return rescueMode; }
    CardHistoryKeeping& History() { return history; }

    // The drag data of the selected saves, extracted to the Temp folder (StartDrag's first half).
    QMimeData* BuildDragData();

    CardDatabase& Database() { return cardDb; }
    // The clickable "Open card image…" and "Try the demo card" of the empty card area.
    QLabel* StartLinks() const { return startLinks; }
    // "709 of 1019 blocks free" under the card tree's title, kept up to date after every job.
    void SetSpaceLabel(QLabel* label);
    QLabel* SpaceLabel() const { return spaceLabel; }
    bool ReaderPresent() const { return readerPresent; }
    // True, after saying so and starting a fresh read, when the card image standing in for the
    // reader was changed by another program since it was read: the card as listed must not be
    // written over it. From any thread; asked after every question of a change, right before its
    // first write, and after its writes (the adapter refuses one that meets such a change).
    bool ReadAgainIfChangedElsewhere();

private:
    friend int CardReadJob(CCardTree& b);
    friend int AddToCardJob(CCardTree& b, std::vector<std::filesystem::path> paths);
    friend int DeleteFromCardJob(CCardTree& b);
    friend int RestoreCardJob(CCardTree& b, std::unique_ptr<uint8_t[]> image, size_t bytes,
                              std::wstring source, std::string kept);

    void AfterJob() override;
    void CloseReaderAndEmpty();
    void StartAddToCard(std::vector<std::filesystem::path> paths);
    void OnStartLink(const QString& link);
    // Shows the start links while no reader is there, and the card's free space while one is.
    void UpdateCardArea();
    // After a listing: the state kept, or rescue offered for a card that did not open.
    void AfterListing();
    void OfferRescue();
    // What a format of the card erases: "The card holds 6 saves.".
    std::wstring HeldText() const;
    // True, after saying why, when the card is an image file that cannot be written.
    bool WriteRefused();
    // True when a change would rewrite a damaged copy holding saves the card opens without and
    // the user, asked, keeps them.
    bool KeepsSavesOnlyInDamagedCopies();
    // After a card that opens is read: when a damaged copy holds saves it opens without, asks to
    // list it in rescue mode instead, where they can be copied off before a change loses them.
    // True when it is in rescue mode now.
    bool OfferRescueOfSavesOnlyInDamagedCopies();
    void ListRescued();
    // Empties the tree, and puts the card's root row back when withRoot.
    void ClearTree(bool withRoot);
    // A rescued save extracted to the Temp folder, a damaged one after a question; empty when not.
    std::filesystem::path ExtractRescued(const RescuedSave& save);
    const RescuedSave* FindRescued(const CTreeItem* item) const;

    CardDatabase cardDb;
    CTreeItem* rootItem = nullptr;
    std::atomic<bool> readerPresent{false};
    std::atomic<bool> cardBusy{false};
    // The reader went away while a job used it: closed once the job has ended.
    bool closePending = false;
    // The reader arrived while a job ran: read once it has ended.
    bool readPending = false;
    // The reader was looked for while a job ran: looked for again once it has ended.
    bool checkPending = false;
    // The saves of the rows, as the last listing made them.
    std::unordered_map<const CTreeItem*, SaveNode*> saveOfItem;
    std::function<void()> openCardImage;
    std::function<void()> tryDemoCard;
    std::function<void()> useCardReader;
    std::function<bool()> cardImageOpen;
    QLabel* startLinks = nullptr;
    QLabel* spaceLabel = nullptr;

    CardHistoryKeeping history;
    bool rescueMode = false;
    RescueReport rescue;
    std::map<const CTreeItem*, size_t> rescueItems;
    // Stand-ins for rescued saves while they are dragged.
    std::vector<std::unique_ptr<SaveNode>> rescueNodes;
    // The directory slots of damaged saves the user has allowed copying in part.
    std::set<int32_t> partialCopyAllowed;
};
