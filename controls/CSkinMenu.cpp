// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CSkinMenu.h"

#include <QFont>

#include "platform/Globals.h"

namespace {
// The message box's body and frame, the trees' text, selection and disabled colours.
const char* const kMenuStyle =
    "QMenu { background: #FFFFFF; border: 1px solid #8A94A8; border-top: 3px solid #5B4FE0; padding: 4px "
    "0px; }"
    "QMenu::item { color: rgb(33,33,53); background: transparent; padding: 5px 28px 5px 18px; }"
    "QMenu::item:selected { background: rgb(14,74,165); color: #FFFFFF; }"
    "QMenu::item:disabled { color: rgb(180,180,180); }"
    "QMenu::item:disabled:selected { background: #EEF0F5; color: rgb(180,180,180); }"
    "QMenu::separator { height: 1px; background: #E2E5EC; margin: 4px 10px; }";
}  // namespace

// Goes through the same static function as menus made elsewhere, so a change to the look reaches
// both.
CSkinMenu::CSkinMenu(QWidget* parent) : QMenu(parent) {
    ApplyLook(this);
}

// Needs a non-null menu, which stays the caller's. The style sheet sets colours and spacing but no
// font, so the face and size come from setFont.
void CSkinMenu::ApplyLook(QMenu* menu) {
    QFont font(QString::fromStdWString(g_fontFace));
    font.setPointSizeF(9);
    menu->setFont(font);
    // Replaces a style sheet the menu already had.
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
}
