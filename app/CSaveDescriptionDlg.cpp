#include "app/CSaveDescriptionDlg.h"

#include <QLineEdit>

#include "app/DescriptionEdit.h"
#include "controls/CHoverButton.h"
#include "platform/MessageBox.h"

CSaveDescriptionDlg::CSaveDescriptionDlg(QWidget* parent) : CSkinDialog(221, parent) {
    setWindowTitle(QStringLiteral("Change Description"));
    okButton = new CHoverButton(L"BTNOKU", nullptr, L"BTNOKD", this);
    cancelButton = new CHoverButton(L"BTNCANCELU", nullptr, L"BTNCANCELD", this);
    connect(okButton, &QAbstractButton::clicked, this, &CSaveDescriptionDlg::OnOK);
    connect(cancelButton, &QAbstractButton::clicked, this, &CSaveDescriptionDlg::OnCancel);
}

int CSaveDescriptionDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CSaveDescriptionDlg::OnInitDialog() {
    if (!edit)
        edit = MakeDescriptionEdit(this, 15, 74, 270, kMaxSaveName, saveName);
    else
        edit->setText(saveName);
    okButton->LoadSkin();
    cancelButton->LoadSkin();
    okButton->setGeometry(40, 115, 100, 30);
    cancelButton->setGeometry(180, 115, 100, 30);
    edit->setFocus();
}

void CSaveDescriptionDlg::OnOK() {
    if (edit->text().isEmpty()) {
        AppMessageBox(L"Cannot set the save name to a balnk entry, please enter a save name", MB_OK);
        return;
    }
    saveName = edit->text();
    closeRequested = true;
    done(QDialog::Accepted);
}

void CSaveDescriptionDlg::OnCancel() {
    closeRequested = true;
    done(QDialog::Rejected);
}

void CSaveDescriptionDlg::accept() {
    if (closeRequested)
        QDialog::accept();
}

void CSaveDescriptionDlg::reject() {
    if (closeRequested)
        QDialog::reject();
}
