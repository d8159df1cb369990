// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CSaveDescriptionDlg.h"

#include <QLineEdit>

#include "app/DescriptionEdit.h"
#include "platform/MessageBox.h"
#include "saves/SaveFileHeader.h"

// Lets the user edit a save's name: the caller fills saveName and codepage first, and OnOK writes
// saveName back only once the text has passed its checks.
CSaveDescriptionDlg::CSaveDescriptionDlg(QWidget* parent) : CDescriptionDlgBase(221, parent) {}

void CSaveDescriptionDlg::OnInitDialog() {
    // On a repeated init the existing edit is refilled, which drops text left from before.
    if (!edit)
        edit = MakeDescriptionEdit(this, 15, 74, 270, kMaxSaveName, saveName);
    else
        edit->setText(saveName);
    PlaceButtons(115);
    edit->setFocus();
}

void CSaveDescriptionDlg::OnOK() {
    if (edit->text().isEmpty()) {
        AppMessageBox(L"Cannot set the save name to a balnk entry, please enter a save name", MB_OK);
        return;
    }
    // Judged in the save's own code page; a refusal returns before done(), so the dialog stays
    // open.
    if (RefusedAsUnstorable(edit->text(), codepage) ||
        RefusedAsTooLong(edit->text(), codepage, kSaveNameMaxBytes))
        return;
    saveName = edit->text();
    done(QDialog::Accepted);
}
