#pragma once
// The save name of an ordinary save, in a skinned dialog that only its two buttons close.
#include <QString>

#include "controls/SkinWindow.h"

class CHoverButton;
class QLineEdit;

class CSaveDescriptionDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSaveName = 55;

    explicit CSaveDescriptionDlg(QWidget* parent = nullptr);

    // Fills the edit box from saveName and shows the dialog modally.
    int DoModal();

    QString saveName;
    bool closeRequested = false;

    QLineEdit* Edit() const { return edit; }
    CHoverButton* OkButton() const { return okButton; }
    CHoverButton* CancelButton() const { return cancelButton; }

protected:
    virtual void OnInitDialog();
    void OnOK();
    void OnCancel();
    // Enter and Escape reach these: they close nothing unless a button asked for it.
    void accept() override;
    void reject() override;

private:
    QLineEdit* edit = nullptr;
    CHoverButton* okButton = nullptr;
    CHoverButton* cancelButton = nullptr;
};
