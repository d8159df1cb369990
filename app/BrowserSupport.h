// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What both browsers share besides the tree control: their context menus, the drag loop and the
// scrolling while a drag passes the edge of a tree.
#include <QPoint>
#include <QString>
#include <Qt>
#include <functional>
#include <string_view>
#include <vector>

class CSkinTreeCtrl;
class QMimeData;
class QWidget;

// QString::fromStdWString(text), the same QString, without the general decoder for the row
// labels of a large folder: text that is no plain Unicode (a surrogate, a value beyond it, a
// leading byte-order mark) still goes through Qt's.
QString RowLabelText(std::wstring_view text);

// One command of a context menu.
struct MenuCommand {
    int id;
    QString text;
    bool enabled = true;
};

// Shows the menu at globalPos and returns the chosen command's id, 0 when none was chosen.
int TrackCommandMenu(QWidget* owner, const std::vector<MenuCommand>& commands, QPoint globalPos);

// Runs the drag of data (owned by the drag from here on) out of source, copy only; the effect.
Qt::DropAction RunDragLoop(QWidget* source, QMimeData* data);
// The same for a drag whose data was just built, unless building it showed a message or a question
// (MessageBoxesShown no longer boxesBefore): the box took the mouse button's release, and a drag
// started now would follow the pointer until some later click dropped it wherever that was. Then
// the data is dropped, and when it held files the user is told to drag again. True when the drag ran.
bool RunDragUnlessInterrupted(QWidget* source, QMimeData* data, unsigned boxesBefore);

// Stand-ins for a user at the menu and for a drag loop; empty restores the real ones.
using MenuTracker = std::function<int(const std::vector<MenuCommand>& commands)>;
using DragLoop = std::function<Qt::DropAction(QWidget* source, QMimeData* data)>;
void SetMenuTracker(MenuTracker tracker);
void SetDragLoop(DragLoop loop);

// A drag that leaves the tree over its top or bottom edge scrolls it one row that way.
void ScrollAtDragEdge(CSkinTreeCtrl& tree, QPoint cursor);
