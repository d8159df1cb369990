// SPDX-License-Identifier: GPL-3.0-or-later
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
    // kind: 0 OK, 1 OK/Cancel, 4 Yes/No, optionally with MB_DEFBUTTON2 (the second button is
    // highlighted and answers Enter); any other value (also a type with icon bits) is an OK box.
    // The box grows downwards to fit its text.
    CMessageBox(QWidget* parent, const wchar_t* text, unsigned kind);
    CMessageBox(QWidget* parent, const QString& text, unsigned kind);

    // Runs the box modally; 1 (OK), 2 (Cancel), 6 (Yes) or 7 (No).
    int Show();

    // The answer of Escape and of closing the box without a button: No, Cancel or OK.
    static int KeyAnswer(unsigned kind);
    // The highlighted button, the one Enter answers with until the focus moves.
    CHoverButton* DefaultButton() const { return defaultButton; }

    int Result() const { return result; }
    unsigned Kind() const { return kind; }
    QString Text() const { return text; }
    CHoverButton* OkButton() const { return okButton; }
    CHoverButton* CancelButton() const { return cancelButton; }
    CHoverButton* YesButton() const { return yesButton; }
    CHoverButton* NoButton() const { return noButton; }
    QLabel* TextControl() const { return textControl; }

    static constexpr int kTextX = 21, kTextY = 55, kTextWidth = 256, kTextHeight = 60;
    // The background's footer, under the buttons, begins at this row (and moves down as the box
    // grows): the text area's last row lies on it.
    static constexpr int kFooterTop = 114;
    // The least room between the text and the footer (and as much above the text).
    static constexpr int kTextMargin = 6;
    // A text taller than this is cut: the box never grows past the screen.
    static constexpr int kMaxTextHeight = 480;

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
    CHoverButton* defaultButton = nullptr;

private:
    void PlaceButtons(int top);
    // Places the text and returns how many pixels the box grows to show all of it.
    int PlaceText();
    void Finish(int answer);
    int AnswerOf(const QWidget* button) const;
};
