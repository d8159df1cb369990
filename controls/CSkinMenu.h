// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A context menu in the skin's look: the message box's white body, its frame and text colours,
// the trees' selection colour for the item under the pointer.
#include <QMenu>

class CSkinMenu : public QMenu {
    Q_OBJECT
public:
    explicit CSkinMenu(QWidget* parent = nullptr);

    // Gives a menu made elsewhere (the tray's, for example) the same look.
    static void ApplyLook(QMenu* menu);
};
