// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DescriptionEdit.h"

#include <QPalette>

#include "platform/Globals.h"

QLineEdit* MakeDescriptionEdit(QWidget* parent, int x, int y, int width, int maxLength, const QString& text) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, width, 17);
    edit->setFrame(false);
    edit->setMaxLength(maxLength);
    edit->setText(text);
    QFont font(QString::fromStdWString(g_fontFace));
    font.setPointSizeF(8.5);
    edit->setFont(font);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(33, 33, 53));
    edit->setPalette(palette);
    edit->setTextMargins(2, 0, 2, 0);
    return edit;
}
