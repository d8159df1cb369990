// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mouse gestures delivered as the window system would: to the widget under the pointer (widgets
// that are transparent for the mouse let it through), with real screen positions.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void SendMouse(QWidget* window, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QWidget* target = window->childAt(local);
    if (!target)
        target = window;
    const QPointF global = window->mapToGlobal(QPointF(local));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Press at from (client coordinates of window), move by, release there.
inline void DragWindow(QWidget* window, QPoint from, QPoint by) {
    SendMouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The window may have moved: the pointer's screen position is what stays put.
    const QPoint globalEnd = window->mapToGlobal(from) + by;
    SendMouse(window, QEvent::MouseMove, window->mapFromGlobal(globalEnd), Qt::LeftButton);
    SendMouse(window, QEvent::MouseButtonRelease, window->mapFromGlobal(globalEnd), Qt::NoButton);
}
