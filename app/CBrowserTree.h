// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two browsers share on top of the tree control: the press that may start a drag, the
// modifier keys held while it starts, the answer to a drag passing over, the worker threads of
// their jobs and the question before a delete.
#include <QPoint>
#include <atomic>
#include <functional>
#include <optional>

#include "app/EraseQuestions.h"
#include "app/JobThreads.h"
#include "card/SaveArt.h"
#include "controls/CSkinTreeCtrl.h"

class CSkinScrollBar;
class QMimeData;
class SaveNode;

class CBrowserTree : public CSkinTreeCtrl {
    Q_OBJECT
public:
    CBrowserTree(CSkinScrollBar* scrollBar, unsigned backgroundBitmapId);
    ~CBrowserTree() override;

    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
    void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
    Qt::DropAction OnDragOver(QWidget* wnd, const QMimeData* data, unsigned keyState, QPoint point) override;
    void OnDragLeave(QWidget* wnd) override;

    // From any thread; the change itself happens on the GUI thread.
    void EnableFromAnyThread(bool on);
    // At exit, first: jobs stop at their next step from now on; never blocks.
    void MarkJobsTerminating() { terminating = true; }
    // At exit: marks the jobs terminating and waits for every one of them to stop.
    void StopJobs();
    // A job started by this browser has not ended yet.
    bool Busy() const { return jobs.Active() > 0; }

    // A save's own icon goes on its row the first time the row is drawn: only saves that come
    // on screen are decoded.
    void DrawItem(QPainter* dc, CTreeItem* item, int y) override;
    // The banner of the save under the point, above its tip's text.
    QImage GetToolTipImage(int x, int y) override;

protected:
    // Runs job on a worker thread; AfterJob follows on the GUI thread.
    void StartJob(std::function<void()> job);
    virtual void AfterJob() {}
    // The art of the save on a row when it shows art of its own; none keeps the skin's picture.
    // Called for rows without an icon each time they are drawn, so none must come cheaply.
    virtual std::optional<SaveArt> RowArt(CTreeItem* item) {
        (void)item;
        return std::nullopt;
    }
    // The row a drop of data at point would go onto, for a drag the browser takes (dropAccepted):
    // it is drawn highlighted while the drag is there. Null when the drop would be refused.
    virtual CTreeItem* DropTargetRow(const QMimeData* data, QPoint point) {
        (void)data;
        (void)point;
        return nullptr;
    }
    // Highlights the row DropTargetRow gives for a drag at point, or none for a refused drag.
    void ShowDropTarget(const QMimeData* data, QPoint point);
    // The save a delete of the row takes; none for a row that is no save (the root, a folder).
    virtual std::optional<NamedSave> DeletedSave(CTreeItem* item) {
        (void)item;
        return std::nullopt;
    }
    // The saves a delete of the selection takes, in the selection's order.
    std::vector<NamedSave> SelectedSaves();
    // "This will delete the selected item(s), do you want to continue?" with the saves it names;
    // true on Yes.
    bool ConfirmDeleteSelection(const std::vector<NamedSave>& saves);
    // The saves chosen for a drag are selected, alone unless a modifier key is held.
    void SelectForDrag();
    // The saves listed anew: nothing chosen for a drag survives.
    void ForgetDragChoice();

    QPoint mouseDownPoint;
    CTreeItem* dragItem = nullptr;
    SaveNode* dragSave = nullptr;
    bool dropAccepted = false;
    bool modifierDown = false;
    // Set at exit: jobs stop between two steps.
    std::atomic<bool> terminating{false};
    // The derived browser's destructor waits for these before its own members go.
    JobThreads jobs;
};
