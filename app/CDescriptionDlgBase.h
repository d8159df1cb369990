// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two "Change Description" dialogs share: the skinned background, the OK and Cancel
// buttons and the keys. Enter means OK (the texts are checked and kept), Escape means Cancel.
#include "controls/SkinWindow.h"

class CHoverButton;

class CDescriptionDlgBase : public CSkinDialog {
    Q_OBJECT
public:
    // Fills the edit boxes and shows the dialog modally.
    int DoModal();

    CHoverButton* OkButton() const { return okButton; }
    CHoverButton* CancelButton() const { return cancelButton; }

protected:
    CDescriptionDlgBase(unsigned backgroundBitmapId, QWidget* parent);

    // Makes or refills the edit boxes, places the buttons, focuses the first box.
    virtual void OnInitDialog() = 0;
    // Checks and keeps the texts, then closes; stays open with a message when one is missing.
    virtual void OnOK() = 0;
    void OnCancel();
    // The two buttons side by side at height y.
    void PlaceButtons(int y);
    void keyPressEvent(QKeyEvent* event) override;

private:
    CHoverButton* okButton = nullptr;
    CHoverButton* cancelButton = nullptr;
};
