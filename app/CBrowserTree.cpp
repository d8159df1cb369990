// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CBrowserTree.h"

#include <QCursor>
#include <utility>

#include "app/AppMessages.h"
#include "app/BrowserSupport.h"
#include "app/SaveArtView.h"
#include "platform/MessageBox.h"

namespace {
// Handles the input, drags, drops, jobs and row icons common to both trees. The derived browser
// answers for its own rows through RowArt, DropTargetRow and DeletedSave, while the drag choice,
// modifier state and drop answer are kept in shared members. Jobs run on worker threads and end in
// AfterJob and a repaint.
constexpr int kLabelIndent = 45;
}  // namespace

CBrowserTree::CBrowserTree(CSkinScrollBar* scrollBar, unsigned backgroundBitmapId)
    : CSkinTreeCtrl(scrollBar, backgroundBitmapId) {
    labelX = kLabelIndent;
}

CBrowserTree::~CBrowserTree() {
    // Derived members and overrides are already gone here, so a job that uses them must have been
    // stopped by the derived destructor.
    StopJobs();
}

void CBrowserTree::OnLButtonDown(unsigned flags, QPoint point) {
    mouseDownPoint = point;
    CSkinTreeCtrl::OnLButtonDown(flags, point);
}

void CBrowserTree::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
    if (key == VK_SHIFT || key == VK_CONTROL)
        modifierDown = true;
    CSkinTreeCtrl::OnKeyDown(key, repeat, flags);
}

void CBrowserTree::OnKeyUp(unsigned key, unsigned, unsigned) {
    if (key == VK_SHIFT || key == VK_CONTROL)
        modifierDown = false;
}

Qt::DropAction CBrowserTree::OnDragOver(QWidget*, const QMimeData* data, unsigned, QPoint point) {
    ShowDropTarget(data, point);
    // The answer rests on dropAccepted alone; the row under the pointer affects just the
    // highlight.
    return dropAccepted ? Qt::CopyAction : Qt::IgnoreAction;
}

void CBrowserTree::ShowDropTarget(const QMimeData* data, QPoint point) {
    SetDropHighlight(dropAccepted && data ? DropTargetRow(data, point) : nullptr);
}

void CBrowserTree::OnDragLeave(QWidget*) {
    SetDropHighlight(nullptr);
    // The leave brings no position, so the cursor's is read and mapped to the tree's own
    // coordinates, which the edge test compares with its size.
    ScrollAtDragEdge(*this, mapFromGlobal(QCursor::pos()));
}

void CBrowserTree::EnableFromAnyThread(bool on) {
    RunOnGuiThread([this, on] { CSkinTreeCtrl::Enable(on); });
}

void CBrowserTree::StopJobs() {
    // Set before the join, or JoinAll would wait for jobs that have not been told to stop.
    terminating = true;
    jobs.JoinAll();
}

void CBrowserTree::StartJob(std::function<void()> job) {
    jobs.Start(std::move(job), [this] {
        AfterJob();
        // Rows drawn while the job ran went without their saves' icons.
        update();
    });
}

std::vector<NamedSave> CBrowserTree::SelectedSaves() {
    std::vector<NamedSave> saves;
    // Null entries and rows that are no save are skipped, so the result may be shorter than the
    // selection, or empty.
    for (CTreeItem* item : GetSelection())
        if (std::optional<NamedSave> save = item ? DeletedSave(item) : std::nullopt)
            saves.push_back(std::move(*save));
    return saves;
}

bool CBrowserTree::ConfirmDeleteSelection(const std::vector<NamedSave>& saves) {
    // The second button, No, is the default, so pressing Enter at once deletes nothing.
    return AppMessageBox(DeleteQuestion(saves), MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void CBrowserTree::SelectForDrag() {
    // With A and B selected, a plain drag from C drops both and leaves C alone, while a drag from
    // A keeps the pair.
    if (!modifierDown && dragItem && !dragItem->selected)
        ClearSelection();
    if (dragSave && dragItem)
        AddToSelection(dragItem);
    Refresh();
}

void CBrowserTree::ForgetDragChoice() {
    dragItem = nullptr;
    dragSave = nullptr;
}

void CBrowserTree::DrawItem(QPainter* dc, CTreeItem* item, int y) {
    if (item && !HasItemIcon(item)) {
        if (std::optional<SaveArt> art = RowArt(item)) {
            TreeItemIcon icon = TreeIconOf(*art);
            // An icon without frames is not stored, so such a row asks for its art again at the
            // next draw.
            if (!icon.frames.empty())
                SetItemIcon(item, std::move(icon));
        }
    }
    CSkinTreeCtrl::DrawItem(dc, item, y);
}

QImage CBrowserTree::GetToolTipImage(int x, int y) {
    // Only with a tip for a save: the browser's text decided whether the save may be read now.
    CTreeItem* item = HitTest(x, y);
    if (tipText.isEmpty() || !item)
        return {};
    std::optional<SaveArt> art = RowArt(item);
    return art ? BannerImageOf(*art) : QImage();
}
