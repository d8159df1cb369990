#pragma once
// The four texts of a converted save: GameCube name, second comment line, long name, save name.
#include <QString>

#include "controls/SkinWindow.h"

class CHoverButton;
class QLineEdit;

class CDescriptionDlg2 : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kMaxComment = 31;
    static constexpr int kMaxName = 55;

    explicit CDescriptionDlg2(QWidget* parent = nullptr);

    // Fills the edit boxes from the members and shows the dialog modally.
    int DoModal();

    QString gameCubeName;
    QString secondLine;
    QString longName;
    QString saveName;

    QLineEdit* GameCubeNameEdit() const { return gameCubeNameEdit; }
    QLineEdit* SecondLineEdit() const { return secondLineEdit; }
    QLineEdit* LongNameEdit() const { return longNameEdit; }
    QLineEdit* SaveNameEdit() const { return saveNameEdit; }
    CHoverButton* OkButton() const { return okButton; }
    CHoverButton* CancelButton() const { return cancelButton; }

protected:
    virtual void OnInitDialog();
    void OnOK();
    void OnCancel();
    // Enter closes like Cancel, as Escape does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* gameCubeNameEdit = nullptr;
    QLineEdit* secondLineEdit = nullptr;
    QLineEdit* longNameEdit = nullptr;
    QLineEdit* saveNameEdit = nullptr;
    CHoverButton* okButton = nullptr;
    CHoverButton* cancelButton = nullptr;
};
