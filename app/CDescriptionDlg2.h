// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four texts of a converted save: GameCube name, second comment line, long name, save name.
#include <QString>

#include "app/CDescriptionDlgBase.h"

// A modal dialog for four texts: the caller fills the public strings, runs DoModal and reads them
// back when it returns Accepted. The boxes behind the accessors are made by the first
// OnInitDialog, so the accessors give null before that.
class QLineEdit;

class CDescriptionDlg2 : public CDescriptionDlgBase {
    Q_OBJECT
public:
    static constexpr int kMaxComment = 31;
    static constexpr int kMaxName = 55;

    explicit CDescriptionDlg2(QWidget* parent = nullptr);

    QString gameCubeName;
    QString secondLine;
    QString longName;
    QString saveName;

    QLineEdit* GameCubeNameEdit() const { return gameCubeNameEdit; }
    QLineEdit* SecondLineEdit() const { return secondLineEdit; }
    QLineEdit* LongNameEdit() const { return longNameEdit; }
    QLineEdit* SaveNameEdit() const { return saveNameEdit; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    // OnInitDialog tests this one pointer to decide for all four boxes.
    QLineEdit* gameCubeNameEdit = nullptr;
    QLineEdit* secondLineEdit = nullptr;
    QLineEdit* longNameEdit = nullptr;
    QLineEdit* saveNameEdit = nullptr;
};
