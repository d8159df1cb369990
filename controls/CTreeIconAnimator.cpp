// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreeIconAnimator.h"

#include <QTimerEvent>
#include <algorithm>
#include <limits>

#include "controls/CSkinTreeCtrl.h"

namespace {
// Works out which frame of each item's icon is due, supplies it as a pixmap scaled for the view,
// and wakes the tree to repaint. Time is a tick count taken from one clock started in the
// constructor, so icons with the same frame durations run in step. Pixmap notes the frame it
// handed out, and the timer event repaints the rows whose due frame differs from that note, then
// arms the timer again. Set and Remove leave the timer alone, so Reschedule has to follow them.
constexpr long long kTicksPerSecond = 60;
}

QImage FitIconImage(const QImage& image, QSize deviceBox) {
    if (image.isNull() || deviceBox.isEmpty())
        return {};
    const int w = image.width();
    const int h = image.height();
    if (w <= deviceBox.width() && h <= deviceBox.height()) {
        // A 16x16 image in a 40x40 box gets k = 2 and becomes 32x32.
        const int k = std::min(deviceBox.width() / w, deviceBox.height() / h);
        return k > 1 ? image.scaled(QSize(w * k, h * k), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                     : image;
    }
    // Both divisions round up, so the reduced image fits on both sides: 48x32 in a 32x32 box gives
    // max(2, 1) = 2, hence 24x16.
    const int k = std::max((w + deviceBox.width() - 1) / deviceBox.width(),
                           (h + deviceBox.height() - 1) / deviceBox.height());
    // A very flat image could divide down to zero, as 100x1 by 10 would; one pixel is kept.
    return image.scaled(std::max(1, w / k), std::max(1, h / k), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

CTreeIconAnimator::CTreeIconAnimator(CSkinTreeCtrl& tree) : tree(tree) {
    clock.start();
}

void CTreeIconAnimator::Set(const CTreeItem* item, TreeItemIcon icon) {
    if (icon.frames.empty()) {
        Remove(item);
        return;
    }
    Entry entry;
    // One duration per frame, with missing ones set to 0, so that an index found in ticks is also
    // valid in frames.
    icon.ticks.resize(icon.frames.size(), 0);
    for (int& t : icon.ticks) t = std::max(t, 0);
    // A single frame keeps cycle 0, which marks a still icon for FrameOf and NextChange.
    if (icon.frames.size() > 1)
        for (int t : icon.ticks) entry.cycle += t;
    entry.icon = std::move(icon);
    // The whole entry is replaced, so shownFrame returns to -1 and the old pixmaps go.
    icons[item] = std::move(entry);
}

void CTreeIconAnimator::Remove(const CTreeItem* item) {
    icons.erase(item);
}

void CTreeIconAnimator::Clear() {
    icons.clear();
    timer.stop();
}

long long CTreeIconAnimator::Now() const {
    return clock.elapsed() * kTicksPerSecond / 1000;
}

// Durations 10, 0, 20 make a cycle of 30; tick 45 falls at 15, past the first end of 10 and before
// 30, so frame 2 shows. A frame of duration 0 is passed over.
int CTreeIconAnimator::FrameOf(const Entry& entry, long long tick) {
    if (entry.cycle <= 0)
        return 0;
    const long long t = tick % entry.cycle;
    long long end = 0;
    for (std::size_t i = 0; i < entry.icon.ticks.size(); ++i) {
        end += entry.icon.ticks[i];
        if (t < end)
            return static_cast<int>(i);
    }
    return 0;
}

// The absolute tick at which the current frame ends, or -1 for a still icon. With durations 10, 0,
// 20, tick 45 gives 45 + (30 - 15) = 60.
long long CTreeIconAnimator::NextChange(const Entry& entry, long long tick) {
    if (entry.cycle <= 0)
        return -1;
    const long long t = tick % entry.cycle;
    long long end = 0;
    for (int ticks : entry.icon.ticks) {
        end += ticks;
        if (t < end)
            return tick + (end - t);
    }
    return tick + (entry.cycle - t);
}

int CTreeIconAnimator::FrameAt(const CTreeItem* item, long long tick) const {
    const auto it = icons.find(item);
    return it == icons.end() ? -1 : FrameOf(it->second, tick);
}

int CTreeIconAnimator::ShownFrame(const CTreeItem* item) const {
    const auto it = icons.find(item);
    return it == icons.end() ? -1 : it->second.shownFrame;
}

QPixmap CTreeIconAnimator::Pixmap(const CTreeItem* item, QSize box, qreal devicePixelRatio) {
    const auto it = icons.find(item);
    if (it == icons.end())
        return {};
    Entry& entry = it->second;
    const int frame = FrameOf(entry, Now());
    entry.shownFrame = frame;
    // The cache serves one size and ratio at a time; a change of either drops the pixmaps of all
    // frames, which are then rebuilt as they come up.
    if (entry.cachedRatio != devicePixelRatio || entry.cachedBox != box) {
        entry.cache.assign(entry.icon.frames.size(), QPixmap());
        entry.cachedRatio = devicePixelRatio;
        entry.cachedBox = box;
    }
    QPixmap& pixmap = entry.cache[static_cast<std::size_t>(frame)];
    const QImage& image = entry.icon.frames[static_cast<std::size_t>(frame)];
    if (pixmap.isNull() && !image.isNull()) {
        // The box is turned into device pixels for scaling, and the ratio set below makes the
        // pixmap draw at its logical size again.
        pixmap = QPixmap::fromImage(FitIconImage(image, (QSizeF(box) * devicePixelRatio).toSize()));
        pixmap.setDevicePixelRatio(devicePixelRatio);
    }
    return pixmap;
}

bool CTreeIconAnimator::MayAnimate() const {
    if (!tree.isVisible())
        return false;
    const QWidget* window = tree.window();
    return !(window && (window->windowState() & Qt::WindowMinimized));
}

void CTreeIconAnimator::Reschedule() {
    if (icons.empty() || !MayAnimate()) {
        timer.stop();
        return;
    }
    const long long now = Now();
    long long earliest = std::numeric_limits<long long>::max();
    for (const CTreeItem* item : tree.GetDisplayedRows()) {
        // Displayed rows can hold null where an item was removed since the view was placed.
        const auto it = item ? icons.find(item) : icons.end();
        if (it == icons.end())
            continue;
        const long long next = NextChange(it->second, now);
        if (next >= 0)
            earliest = std::min(earliest, next);
    }
    if (earliest == std::numeric_limits<long long>::max()) {
        timer.stop();
        return;
    }
    // Rounded up, so that Now has reached the tick when the timer fires: tick 10 is due at 167 ms,
    // while at 166 ms Now would still give 9.
    const long long dueMs = (earliest * 1000 + kTicksPerSecond - 1) / kTicksPerSecond;
    const long long waitMs = std::max<long long>(1, dueMs - clock.elapsed());
    timer.start(static_cast<int>(waitMs), Qt::PreciseTimer, this);
}

void CTreeIconAnimator::RepaintChangedRows() {
    const long long now = Now();
    for (CTreeItem* item : tree.GetDisplayedRows()) {
        const auto it = item ? icons.find(item) : icons.end();
        // An icon not drawn yet has shownFrame -1, which no due frame equals, so its row is
        // repainted.
        if (it == icons.end() || FrameOf(it->second, now) == it->second.shownFrame)
            continue;
        QRect row;
        tree.GetRowRect(item, &row);
        tree.update(row);
    }
}

void CTreeIconAnimator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (MayAnimate())
        RepaintChangedRows();
    // The timer would repeat its last interval; each wake sets the wait for the next change, or
    // stops it when the tree is hidden.
    Reschedule();
}
