// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CMessageBox.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

#include "controls/CHoverButton.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"

namespace {
constexpr unsigned kBackground = 185;
// The 100 x 30 button bitmaps are shown 27 rows high.
constexpr QSize kButtonSize(100, 27);
constexpr int kButtonTop = 120;
// A row of the background's plain body, repeated when the box grows.
constexpr int kStretchRow = 100;
const QColor kTextColor(35, 35, 35);

// The text with a zero-width space between the characters of every run that has no place to
// break and is wider than the text area (a long file name): word wrap breaks such a run where
// it must, instead of letting it run past both edges of the box.
QString BreakableWithin(const QString& text, const QFontMetrics& metrics, int width) {
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString out;
    qsizetype start = 0;
    while (start < text.size()) {
        lines.setPosition(start);
        qsizetype end = lines.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QString run = text.mid(start, end - start);
        if (metrics.horizontalAdvance(run.trimmed()) <= width) {
            out += run;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
                out += run.mid(from, to - from);
                if (to < run.size())
                    out += QChar(0x200B);
                from = to;
            }
        }
        start = end;
    }
    return out;
}
}  // namespace

CMessageBox::CMessageBox(QWidget* parent, const wchar_t* text, unsigned kind)
    : CMessageBox(parent, text ? QString::fromWCharArray(text) : QString(), kind) {}

CMessageBox::CMessageBox(QWidget* parent, const QString& text, unsigned kind)
    : CSkinDialog(kBackground, parent),
      okButton(new CHoverButton(L"BTNOKU", nullptr, L"BTNOKD", this)),
      cancelButton(new CHoverButton(L"BTNCANCELU", nullptr, L"BTNCANCELD", this)),
      yesButton(new CHoverButton(L"BTNYESU", nullptr, L"BTNYESD", this)),
      noButton(new CHoverButton(L"BTNNOU", nullptr, L"BTNNOD", this)),
      text(text),
      kind(kind),
      textControl(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Torvelin"));
    okButton->setAccessibleName(QStringLiteral("OK"));
    cancelButton->setAccessibleName(QStringLiteral("Cancel"));
    yesButton->setAccessibleName(QStringLiteral("Yes"));
    noButton->setAccessibleName(QStringLiteral("No"));
    connect(okButton, &QAbstractButton::clicked, this, [this] { OnButton(IDOK); });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { OnButton(IDCANCEL); });
    connect(yesButton, &QAbstractButton::clicked, this, [this] { OnButton(IDYES); });
    connect(noButton, &QAbstractButton::clicked, this, [this] { OnButton(IDNO); });
    OnInitDialog();
}

int CMessageBox::KeyAnswer(unsigned kind) {
    return MessageBoxKeyAnswer(kind);
}

void CMessageBox::OnInitDialog() {
    for (CHoverButton* button : {okButton, cancelButton, yesButton, noButton}) {
        button->LoadSkin();
        button->SetShowsFocus(true);
    }
    ApplySkin();
    const int grow = PlaceText();
    // The body stretches below its title line; the buttons move down with the footer.
    if (grow > 0)
        StretchBackground(kStretchRow, grow);
    PlaceButtons(kButtonTop + grow);
}

void CMessageBox::PlaceButtons(int top) {
    struct Placement {
        CHoverButton* button;
        int x;
    };
    std::vector<Placement> shown;
    switch (MessageBoxButtons(kind)) {
        case MB_OKCANCEL:
            shown = {{okButton, 57}, {cancelButton, 157}};
            break;
        case MB_YESNO:
            shown = {{yesButton, 57}, {noButton, 157}};
            break;
        default:
            shown = {{okButton, 107}};
            break;
    }
    for (CHoverButton* button : {okButton, cancelButton, yesButton, noButton}) button->hide();
    for (const Placement& p : shown) {
        p.button->setGeometry(QRect(QPoint(p.x, top), kButtonSize));
        p.button->show();
        p.button->raise();
    }
    // The highlighted button has the keyboard focus: the first, or the second when asked for.
    const bool second = (kind & MB_DEFMASK) == MB_DEFBUTTON2 && shown.size() > 1;
    defaultButton = (second ? shown.back() : shown.front()).button;
    defaultButton->setFocus(Qt::OtherFocusReason);
    setTabOrder(shown.front().button, shown.back().button);
}

int CMessageBox::PlaceText() {
    textFont = QFont(QString::fromStdWString(g_fontFace));
    textFont.setPointSizeF(8.5);
    textFont.setWeight(QFont::Bold);
    textControl->setFont(textFont);
    textControl->setTextFormat(Qt::PlainText);
    textControl->setWordWrap(true);
    textControl->setText(BreakableWithin(text, QFontMetrics(textFont), kTextWidth));
    MakeBackgroundLabel(textControl, kTextColor);
    // Centred in the text area when it fits with a margin above and below; a longer message
    // makes the box taller, up to a limit past which it starts at the top and is cut at the
    // bottom. The text area reaches down to the footer, so without the margins its last line
    // would sit on the button bar.
    const int needed = textControl->heightForWidth(kTextWidth);
    const int overFooter = kTextY + kTextHeight - kFooterTop;
    const int height = std::clamp(needed + 2 * (kTextMargin + overFooter), kTextHeight, kMaxTextHeight);
    textControl->setAlignment(Qt::AlignHCenter | (needed <= height ? Qt::AlignVCenter : Qt::AlignTop));
    textControl->setGeometry(kTextX, kTextY, kTextWidth, height);
    return height - kTextHeight;
}

int CMessageBox::Show() {
    result = 0;
    exec();
    // However the box was closed, the caller gets one of the box's answers.
    if (result == 0)
        result = KeyAnswer(kind);
    return result;
}

void CMessageBox::OnButton(int answer) {
    Finish(answer);
}

void CMessageBox::Finish(int answer) {
    result = answer;
    done(answer);
}

int CMessageBox::AnswerOf(const QWidget* button) const {
    if (button == okButton)
        return IDOK;
    if (button == cancelButton)
        return IDCANCEL;
    if (button == yesButton)
        return IDYES;
    if (button == noButton)
        return IDNO;
    return 0;
}

void CMessageBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Finish(KeyAnswer(kind));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // Enter answers with the highlighted button: the one with the focus.
            const int answer = AnswerOf(focusWidget());
            Finish(answer ? answer : AnswerOf(defaultButton));
            return;
        }
        default:
            CSkinDialog::keyPressEvent(event);
    }
}

void CMessageBox::closeEvent(QCloseEvent* event) {
    if (result == 0)
        result = KeyAnswer(kind);
    CSkinDialog::closeEvent(event);
}

void CMessageBox::reject() {
    if (result == 0)
        result = KeyAnswer(kind);
    CSkinDialog::done(result);
}
