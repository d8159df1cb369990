#include "app/CDescriptionDlg2.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "app/DescriptionEdit.h"
#include "controls/CHoverButton.h"
#include "platform/MessageBox.h"

CDescriptionDlg2::CDescriptionDlg2(QWidget* parent) : CSkinDialog(223, parent) {
    setWindowTitle(QStringLiteral("Change Description"));
    okButton = new CHoverButton(L"BTNOKU", nullptr, L"BTNOKD", this);
    cancelButton = new CHoverButton(L"BTNCANCELU", nullptr, L"BTNCANCELD", this);
    connect(okButton, &QAbstractButton::clicked, this, &CDescriptionDlg2::OnOK);
    connect(cancelButton, &QAbstractButton::clicked, this, &CDescriptionDlg2::OnCancel);
}

int CDescriptionDlg2::DoModal() {
    OnInitDialog();
    return exec();
}

void CDescriptionDlg2::OnInitDialog() {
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
    okButton->LoadSkin();
    cancelButton->LoadSkin();
    okButton->setGeometry(40, 315, 100, 30);
    cancelButton->setGeometry(180, 315, 100, 30);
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
    gameCubeName = gameCubeNameEdit->text();
    secondLine = secondLineEdit->text();
    longName = longNameEdit->text();
    saveName = saveNameEdit->text();
    done(QDialog::Accepted);
}

void CDescriptionDlg2::OnCancel() {
    done(QDialog::Rejected);
}

void CDescriptionDlg2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        reject();
        return;
    }
    CSkinDialog::keyPressEvent(event);
}
