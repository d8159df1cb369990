// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DescriptionEdit.h"

#include <QPalette>

#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "saves/SaveDescription.h"

namespace {
// Builds the line edit for a save's description and checks the text entered against the save's
// codepage. Each check returns true when it refuses the text, after telling the user why, and
// false without a message when the text may be used. The checks are separate: one looks at which
// characters can be stored, the other at the length in bytes.
const wchar_t* CodepageName(Codepage codepage) {
    return codepage == Codepage::ShiftJis ? L"Shift-JIS" : L"Windows-1252";
}
}  // namespace

QLineEdit* MakeDescriptionEdit(QWidget* parent, int x, int y, int width, int maxLength, const QString& text) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, width, 17);
    edit->setFrame(false);
    // This limits characters, not bytes, so a text that fits here may still be refused by
    // RefusedAsTooLong.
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
    // Puts a space between characters but none before the first.
    for (wchar_t c : unstorable) listed += (listed.empty() ? L"" : L" ") + std::wstring(1, c);
    AppMessageBox(L"The description cannot hold " + listed + L": the save file keeps its texts in " +
                      CodepageName(codepage) + L". Please enter other characters.",
                  MB_OK);
    return true;
}

bool RefusedAsTooLong(const QString& text, Codepage codepage, size_t maxBytes) {
    // Measured after conversion: with maxBytes 32, 20 full-width characters take 40 bytes in
    // Shift-JIS and are refused, while 32 single-byte ones just fit.
    const size_t bytes = WideToBytes(text.toStdWString(), codepage).size();
    if (bytes <= maxBytes)
        return false;
    AppMessageBox(L"The description is too long: the save file keeps its texts in " +
                      std::wstring(CodepageName(codepage)) + L", where it may take up to " +
                      std::to_wstring(maxBytes) + L" bytes" +
                      (codepage == Codepage::ShiftJis ? L", two for each full-width character" : L"") +
                      L"; this one takes " + std::to_wstring(bytes) + L". Please shorten it.",
                  MB_OK);
    return true;
}
