// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The items' own icons of one tree and their animation: one timer for the whole tree, running only
// while an animated icon is on a row of the view and the window is shown and not minimised; it
// wakes when the next of those icons changes its frame and repaints just the rows that changed.
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <unordered_map>
#include <vector>

#include "controls/TreeItemIcon.h"

class CSkinTreeCtrl;
class CTreeItem;

class CTreeIconAnimator : public QObject {
public:
    explicit CTreeIconAnimator(CSkinTreeCtrl& tree);

    // An icon without frames removes the item's icon.
    void Set(const CTreeItem* item, TreeItemIcon icon);
    void Remove(const CTreeItem* item);
    void Clear();
    bool Has(const CTreeItem* item) const { return icons.count(item) != 0; }

    // The frame to draw now, fitted into box (logical pixels) at this pixel ratio; null for a
    // frame without pixels. Remembers the frame as shown.
    QPixmap Pixmap(const CTreeItem* item, QSize box, qreal devicePixelRatio);
    // The frame index the icon shows at this tick.
    int FrameAt(const CTreeItem* item, long long tick) const;
    // The frame last drawn, -1 before the first paint.
    int ShownFrame(const CTreeItem* item) const;

    // Starts, moves or stops the timer after the view, the visibility or the icons changed.
    void Reschedule();
    bool IsRunning() const { return timer.isActive(); }
    long long Now() const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        TreeItemIcon icon;
        int cycle = 0;  // ticks of one pass through the frames
        int shownFrame = -1;
        qreal cachedRatio = 0;
        QSize cachedBox;
        std::vector<QPixmap> cache;
    };
    static int FrameOf(const Entry& entry, long long tick);
    static long long NextChange(const Entry& entry, long long tick);
    bool MayAnimate() const;
    void RepaintChangedRows();

    CSkinTreeCtrl& tree;
    std::unordered_map<const CTreeItem*, Entry> icons;
    QElapsedTimer clock;
    QBasicTimer timer;
};

// The icon image fitted into a box of this many device pixels: enlarged by the largest whole
// multiple that fits with nearest-neighbour sampling, or reduced by the smallest whole divisor.
QImage FitIconImage(const QImage& image, QSize deviceBox);
