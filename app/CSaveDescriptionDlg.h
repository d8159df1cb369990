// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save name of an ordinary save, in a skinned dialog.
#include <QString>

#include "app/CDescriptionDlgBase.h"
#include "platform/Codepage.h"

class QLineEdit;

class CSaveDescriptionDlg : public CDescriptionDlgBase {
    Q_OBJECT
public:
    static constexpr int kMaxSaveName = 55;

    explicit CSaveDescriptionDlg(QWidget* parent = nullptr);

    QString saveName;
    // The code page the name is written in: the save's own.
    Codepage codepage = Codepage::Ansi;

    QLineEdit* Edit() const { return edit; }

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* edit = nullptr;
};
