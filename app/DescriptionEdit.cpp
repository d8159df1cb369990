// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DescriptionEdit.h"

#include <QPalette>

#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "saves/SaveDescription.h"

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

bool RefusedAsUnstorable(const QString& text, Codepage codepage) {
    const std::wstring unstorable = UnstorableCharacters(text.toStdWString(), codepage);
    if (unstorable.empty())
        return false;
    std::wstring listed;
    for (wchar_t c : unstorable) listed += (listed.empty() ? L"" : L" ") + std::wstring(1, c);
    AppMessageBox(L"The description cannot hold " + listed + L": the save file keeps its texts in " +
                      (codepage == Codepage::ShiftJis ? L"Shift-JIS" : L"Windows-1252") +
                      L". Please enter other characters.",
                  MB_OK);
    return true;
}
