#pragma once
// The skinned modal box that shows every message and yes/no question of the program.
#include <QFont>
#include <QString>

#include "controls/SkinWindow.h"

class CHoverButton;
class QLabel;

class CMessageBox : public CSkinDialog {
    Q_OBJECT
public:
    // kind: 0 OK, 1 OK/Cancel, 4 Yes/No; any other value (also a type with icon or default-button
    // bits) is an OK box.
    CMessageBox(QWidget* parent, const wchar_t* text, unsigned kind);
    CMessageBox(QWidget* parent, const QString& text, unsigned kind);

    // Runs the box modally; 1 (OK), 2 (Cancel), 6 (Yes) or 7 (No).
    int Show();

    // The answer of Enter, Escape and closing the box without a button.
    static int KeyAnswer(unsigned kind);

    int Result() const { return result; }
    unsigned Kind() const { return kind; }
    QString Text() const { return text; }
    CHoverButton* OkButton() const { return okButton; }
    CHoverButton* CancelButton() const { return cancelButton; }
    CHoverButton* YesButton() const { return yesButton; }
    CHoverButton* NoButton() const { return noButton; }
    QLabel* TextControl() const { return textControl; }

    static constexpr int kTextX = 21, kTextY = 55, kTextWidth = 256, kTextHeight = 60;

protected:
    virtual void OnInitDialog();
    virtual void OnButton(int answer);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    CHoverButton* okButton;
    CHoverButton* cancelButton;
    CHoverButton* yesButton;
    CHoverButton* noButton;
    QString text;
    unsigned kind;
    QLabel* textControl;
    QFont textFont;
    int result = 0;

private:
    void PlaceButtons();
    void PlaceText();
    void Finish(int answer);
};
