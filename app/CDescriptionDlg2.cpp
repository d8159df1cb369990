// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CDescriptionDlg2.h"

#include <QLineEdit>

#include "app/DescriptionEdit.h"
#include "platform/MessageBox.h"

// Edits four texts in boxes at fixed places. The public strings are the caller's input before
// DoModal and its result after it: OnInitDialog copies them into the boxes, and OnOK copies them
// back only when both names are filled in and all four texts can be stored. A refusal or a Cancel
// therefore leaves the caller's strings as they were.
CDescriptionDlg2::CDescriptionDlg2(QWidget* parent) : CDescriptionDlgBase(223, parent) {}

void CDescriptionDlg2::OnInitDialog() {
    // The boxes are made on the first showing and refilled on later ones, so a dialog shown twice
    // does not lay a second set over the first.
    if (!gameCubeNameEdit) {
        gameCubeNameEdit = MakeDescriptionEdit(this, 15, 75, 290, kMaxComment, gameCubeName);
        secondLineEdit = MakeDescriptionEdit(this, 15, 137, 290, kMaxComment, secondLine);
        longNameEdit = MakeDescriptionEdit(this, 15, 198, 290, kMaxName, longName);
        saveNameEdit = MakeDescriptionEdit(this, 15, 259, 290, kMaxName, saveName);
    } else {
        gameCubeNameEdit->setText(gameCubeName);
        secondLineEdit->setText(secondLine);
        longNameEdit->setText(longName);
        saveNameEdit->setText(saveName);
    }
    PlaceButtons(315);
    gameCubeNameEdit->setFocus();
}

void CDescriptionDlg2::OnOK() {
    if (gameCubeNameEdit->text().isEmpty()) {
        AppMessageBox(L"The GameCube name cannot be blank, please enter a GameCube name", MB_OK);
        return;
    }
    if (longNameEdit->text().isEmpty()) {
        AppMessageBox(L"The long name cannot be blank, please enter a long name", MB_OK);
        return;
    }
    for (QLineEdit* edit : {gameCubeNameEdit, secondLineEdit, longNameEdit, saveNameEdit})
        if (RefusedAsUnstorable(edit->text(), Codepage::Ansi))
            return;
    gameCubeName = gameCubeNameEdit->text();
    secondLine = secondLineEdit->text();
    longName = longNameEdit->text();
    saveName = saveNameEdit->text();
    done(QDialog::Accepted);
}
