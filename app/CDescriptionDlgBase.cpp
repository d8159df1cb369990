// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CDescriptionDlgBase.h"

#include <QKeyEvent>

#include "controls/CHoverButton.h"

// Makes the OK and Cancel buttons and leads clicks and keys to the same two handlers, so Enter
// passes the derived class's checks just as a click on OK does. DoModal calls OnInitDialog before
// the modal loop starts, and that is the place to call PlaceButtons.
CDescriptionDlgBase::CDescriptionDlgBase(unsigned backgroundBitmapId, QWidget* parent)
    : CSkinDialog(backgroundBitmapId, parent) {
    setWindowTitle(QStringLiteral("Change Description"));
    okButton = new CHoverButton(L"BTNOKU", nullptr, L"BTNOKD", this);
    cancelButton = new CHoverButton(L"BTNCANCELU", nullptr, L"BTNCANCELD", this);
    connect(okButton, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

int CDescriptionDlgBase::DoModal() {
    OnInitDialog();
    return exec();
}

void CDescriptionDlgBase::OnCancel() {
    done(QDialog::Rejected);
}

void CDescriptionDlgBase::PlaceButtons(int y) {
    okButton->LoadSkin();
    cancelButton->LoadSkin();
    okButton->setGeometry(40, y, 100, 30);
    cancelButton->setGeometry(180, y, 100, 30);
}

void CDescriptionDlgBase::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnOK();
            break;
        case Qt::Key_Escape:
            OnCancel();
            break;
        default:
            // Other keys leave before the accept below, so what the base class decides about the
            // event stands.
            CSkinDialog::keyPressEvent(event);
            return;
    }
    event->accept();
}
