// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BrowserSupport.h"

#include <QAction>
#include <QCursor>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <memory>
#include <mutex>

#include "controls/CSkinMenu.h"
#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"
#include "platform/MessageBox.h"

namespace {
std::mutex g_hooksMutex;
MenuTracker g_menuTracker;
DragLoop g_dragLoop;
}  // namespace

QString RowLabelText(std::wstring_view text) {
    // The first pass counts UTF-16 units so that the string is allocated once at its exact size:
    // an A followed by U+1F600 gives 1 + 2 = 3.
    qsizetype units = 0;
    for (wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
        units += c >= 0x10000 ? 2 : 1;
    }
    if (!text.empty() && text.front() == 0xFEFF)
        return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
    // The buffer starts with no defined content, so the second pass must write exactly the units
    // counted above.
    QString out(units, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c < 0x10000) {
            *to++ = static_cast<char16_t>(c);
        } else {
            // U+1F600 leaves 0xF600 here: its upper bits, 0x3D, give 0xD83D and its lower ten,
            // 0x200, give 0xDE00.
            c -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

void SetMenuTracker(MenuTracker tracker) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_menuTracker = std::move(tracker);
}

void SetDragLoop(DragLoop loop) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_dragLoop = std::move(loop);
}

int TrackCommandMenu(QWidget* owner, const std::vector<MenuCommand>& commands, QPoint globalPos) {
    MenuTracker tracker;
    {
        // The tracker runs on a copy, outside the lock, so it may itself call SetMenuTracker
        // without deadlocking.
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        tracker = g_menuTracker;
    }
    if (tracker)
        return tracker(commands);
    CSkinMenu menu(owner);
    for (const MenuCommand& command : commands) {
        QAction* action = menu.addAction(command.text);
        action->setData(command.id);
        action->setEnabled(command.enabled);
    }
    QAction* chosen = menu.exec(globalPos);
    return chosen ? chosen->data().toInt() : 0;
}

Qt::DropAction RunDragLoop(QWidget* source, QMimeData* data) {
    DragLoop loop;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        loop = g_dragLoop;
    }
    if (loop) {
        std::unique_ptr<QMimeData> owned(data);
        return loop(source, data);
    }
    // QDrag takes over the data, and Qt disposes of the drag object itself, so neither is deleted
    // here.
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool RunDragUnlessInterrupted(QWidget* source, QMimeData* data, unsigned boxesBefore) {
    if (MessageBoxesShown() == boxesBefore) {
        RunDragLoop(source, data);
        return true;
    }
    // Asked before the delete, since the message below depends on it.
    const bool heldFiles = data && data->hasUrls() && !data->urls().isEmpty();
    delete data;
    if (heldFiles)
        AppMessageBox(L"Nothing was copied: the message ended the drag. Drag again to copy.", MB_OK);
    return false;
}

void ScrollAtDragEdge(CSkinTreeCtrl& tree, QPoint cursor) {
    CSkinScrollBar* bar = tree.GetScrollBar();
    if (!bar || !bar->isVisible())
        return;
    if (cursor.x() < 0 || cursor.x() >= tree.width())
        return;
    // In a tree 160 high, y of 160 or more steps down, 0 or less steps up, and 1 to 159 leaves the
    // list alone.
    int step = 0;
    if (cursor.y() >= tree.height())
        step = 1;
    else if (cursor.y() <= 0)
        step = -1;
    if (step == 0)
        return;
    bar->SetScrollPos(bar->GetScrollPos() + step, true);
    tree.OnVScroll(0, 0, bar);
}
