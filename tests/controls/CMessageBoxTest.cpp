// SPDX-License-Identifier: GPL-3.0-or-later
// The message box's answers for every button and key, its layout by kind, and moving it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "platform/MessageBox.h"
#include "tests/controls/MouseDrag.h"

namespace {
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONQUESTION = 0x20;

// Runs the box modally and does act once its loop is running; returns the answer.
int RunBox(CMessageBox& box, const std::function<void(CMessageBox&)>& act) {
    QTimer::singleShot(0, &box, [&] { act(box); });
    return box.Show();
}

QWidget* KeyTarget(CMessageBox& box) {
    return box.focusWidget() ? box.focusWidget() : &box;
}

using ButtonOf = CHoverButton* (CMessageBox::*)() const;
}  // namespace

TEST(CMessageBox, EachButtonGivesItsAnswer) {
    struct Case {
        unsigned kind;
        ButtonOf button;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, &CMessageBox::OkButton, IDOK},
        {MB_OKCANCEL, &CMessageBox::OkButton, IDOK},
        {MB_OKCANCEL, &CMessageBox::CancelButton, IDCANCEL},
        {MB_YESNO, &CMessageBox::YesButton, IDYES},
        {MB_YESNO, &CMessageBox::NoButton, IDNO},
        // Extra bits make any type an OK box.
        {MB_YESNO | MB_ICONQUESTION, &CMessageBox::OkButton, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, &CMessageBox::OkButton, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CMessageBox box(nullptr, L"Copy the save?", c.kind);
        CHoverButton* button = (box.*c.button)();
        EXPECT_EQ(RunBox(box, [&](CMessageBox&) { QTest::mouseClick(button, Qt::LeftButton); }), c.answer);
        EXPECT_EQ(box.Result(), c.answer);
    }
}

// Enter gives the highlighted button (the second one for MB_DEFBUTTON2), also after Tab moved
// the highlight; Escape is always No or Cancel.
TEST(CMessageBox, KeysGiveTheHighlightedButtonOrTheKeyAnswer) {
    struct Case {
        unsigned kind;
        std::vector<int> keys;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, {Qt::Key_Escape}, IDOK},
        {MB_OK, {Qt::Key_Return}, IDOK},
        {MB_OKCANCEL, {Qt::Key_Escape}, IDCANCEL},
        {MB_OKCANCEL, {Qt::Key_Enter}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {Qt::Key_Enter}, IDCANCEL},
        // Escape on a question is always No, so a caller that goes on unless No stops.
        {MB_YESNO, {Qt::Key_Escape}, IDNO},
        {MB_YESNO, {Qt::Key_Return}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, {Qt::Key_Return}, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, {Qt::Key_Escape}, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, {Qt::Key_Tab, Qt::Key_Return}, IDYES},
        {MB_YESNO, {Qt::Key_Tab, Qt::Key_Enter}, IDNO},
        {MB_YESNO | MB_ICONEXCLAMATION, {Qt::Key_Escape}, IDOK},
        {MB_OK | MB_DEFBUTTON2, {Qt::Key_Return}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.keys.back());
        CMessageBox box(nullptr, L"Format the card?", c.kind);
        EXPECT_EQ(RunBox(box,
                         [&](CMessageBox& b) {
                             for (int key : c.keys) QTest::keyClick(KeyTarget(b), Qt::Key(key));
                         }),
                  c.answer);
    }
    for (unsigned kind : {MB_OK, MB_OKCANCEL, MB_YESNO}) {
        CMessageBox box(nullptr, L"Closed", kind);
        EXPECT_EQ(RunBox(box, [](CMessageBox& b) { b.close(); }), MessageBoxKeyAnswer(kind)) << kind;
    }
}

TEST(CMessageBox, SpaceActivatesTheFocusedButtonAndOtherKeysDoNotClose) {
    CMessageBox box(nullptr, L"Replace the save?", MB_YESNO);
    bool stillOpen = false;
    const int answer = RunBox(box, [&](CMessageBox& b) {
        QTest::keyClick(KeyTarget(b), Qt::Key_A);
        QTest::keyClick(KeyTarget(b), Qt::Key_Shift);
        stillOpen = b.isVisible();
        // The first visible button has the focus: Space answers Yes.
        QTest::keyClick(KeyTarget(b), Qt::Key_Space);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(answer, IDYES);
}

TEST(CMessageBox, LayoutByKind) {
    struct Case {
        unsigned kind;
        std::vector<std::pair<ButtonOf, QPoint>> shown;
    };
    const Case cases[] = {
        {MB_OK, {{&CMessageBox::OkButton, {107, 120}}}},
        {MB_OKCANCEL, {{&CMessageBox::OkButton, {57, 120}}, {&CMessageBox::CancelButton, {157, 120}}}},
        {MB_YESNO, {{&CMessageBox::YesButton, {57, 120}}, {&CMessageBox::NoButton, {157, 120}}}},
        {0x24, {{&CMessageBox::OkButton, {107, 120}}}},
        {MB_YESNO | MB_DEFBUTTON2,
         {{&CMessageBox::NoButton, {157, 120}}, {&CMessageBox::YesButton, {57, 120}}}},
    };
    const ButtonOf all[] = {&CMessageBox::OkButton, &CMessageBox::CancelButton, &CMessageBox::YesButton,
                            &CMessageBox::NoButton};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CMessageBox box(nullptr, L"Text", c.kind);
        box.show();
        EXPECT_EQ(box.size(), QSize(316, 158));
        EXPECT_EQ(box.TextControl()->geometry(), QRect(21, 55, 256, 60));
        int visible = 0;
        for (ButtonOf b : all) visible += (box.*b)()->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, static_cast<int>(c.shown.size()));
        for (const auto& [button, at] : c.shown) {
            EXPECT_TRUE((box.*button)()->isVisible());
            // The 100 x 30 bitmaps are shown 27 rows high.
            EXPECT_EQ((box.*button)()->geometry(), QRect(at, QSize(100, 27)));
        }
        // The highlighted button, listed first, has the focus.
        EXPECT_EQ(box.focusWidget(), (box.*c.shown.front().first)());
        EXPECT_EQ(box.DefaultButton(), (box.*c.shown.front().first)());
    }
}

TEST(CMessageBox, TextIsCentredAndTheBoxGrowsToFitALongText) {
    CMessageBox shortBox(nullptr, L"Could not open file.", MB_OK);
    EXPECT_EQ(shortBox.TextControl()->text(), QStringLiteral("Could not open file."));
    EXPECT_EQ(shortBox.TextControl()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_TRUE(shortBox.TextControl()->wordWrap());

    std::wstring words;
    for (int i = 0; i < 60; ++i) words += L"save file ";
    // Every line shows, and the buttons stay below the text.
    CMessageBox longBox(nullptr, words.c_str(), MB_YESNO);
    QLabel* text = longBox.TextControl();
    EXPECT_GE(text->height(), text->heightForWidth(CMessageBox::kTextWidth));
    EXPECT_GT(text->height(), 60);
    EXPECT_EQ(longBox.height(), 158 + text->height() - 60);
    EXPECT_GE(longBox.YesButton()->y(), text->geometry().bottom());
    EXPECT_EQ(longBox.YesButton()->y() + 158 - 120, longBox.height());
    EXPECT_EQ(longBox.mask().boundingRect(), QRect(QPoint(0, 0), longBox.size()));
    // The background grows with it: the footer's grey under the buttons, the body's white above.
    const QImage shot = longBox.grab().toImage();
    EXPECT_EQ(shot.pixelColor(150, longBox.height() - 10),
              longBox.Background().toImage().pixelColor(150, longBox.Background().height() - 10));
    // Past a screenful the text is cut instead.
    std::wstring book;
    for (int i = 0; i < 2000; ++i) book += L"save file ";
    CMessageBox huge(nullptr, book.c_str(), MB_OK);
    EXPECT_EQ(huge.TextControl()->height(), CMessageBox::kMaxTextHeight);
    EXPECT_EQ(huge.TextControl()->alignment(), Qt::AlignHCenter | Qt::AlignTop);

    CMessageBox empty(nullptr, static_cast<const wchar_t*>(nullptr), MB_OK);
    EXPECT_TRUE(empty.TextControl()->text().isEmpty());
    // Markup is shown as typed, never interpreted.
    CMessageBox markup(nullptr, L"<b>x</b>", MB_OK);
    EXPECT_EQ(markup.TextControl()->textFormat(), Qt::PlainText);
}

// A file name too long for one line (a kept card state's, under the data folder) wraps inside
// the box instead of running past both of its edges; every character of it still shows.
TEST(CMessageBox, ALongFileNameWrapsInsideTheBox) {
    const QString text = QStringLiteral(
        "The file /home/someone/.local/share/torvelin/history/"
        "a11c10dbfe6a989e1d0bbcd9-20261219-204258-702.raw is the image of a card of 1019 blocks.");
    CMessageBox box(nullptr, text, MB_OK);
    QLabel* label = box.TextControl();
    const QRect laidOut = QFontMetrics(label->font())
                              .boundingRect(QRect(0, 0, CMessageBox::kTextWidth, 10000),
                                            Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    EXPECT_LE(laidOut.width(), CMessageBox::kTextWidth);
    EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), text);
    EXPECT_EQ(box.Text(), text);
    // Short words keep their places to break: nothing is added to a text that fits.
    CMessageBox plain(nullptr, L"The card was backed up to /tmp/card.raw.", MB_OK);
    EXPECT_EQ(plain.TextControl()->text(), QStringLiteral("The card was backed up to /tmp/card.raw."));
}

TEST(CMessageBox, DraggingByTheTextMovesTheBoxButPressingAButtonDoesNot) {
    CMessageBox box(nullptr, L"Drag me", MB_YESNO);
    box.move(200, 150);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QPoint start = box.pos();

    const QPoint onText = box.TextControl()->geometry().center();
    DragWindow(&box, onText, QPoint(30, 20));
    EXPECT_EQ(box.pos(), start + QPoint(30, 20));

    const QPoint moved = box.pos();
    bool clicked = false;
    QObject::connect(box.YesButton(), &QAbstractButton::clicked, [&] { clicked = true; });
    DragWindow(&box, box.YesButton()->geometry().center(), QPoint(0, 40));
    EXPECT_EQ(box.pos(), moved);
    EXPECT_FALSE(clicked);
}

// A message that filled the text area had its last line on the footer, against the buttons' bar:
// the rescue question, a refused restore, a restore question, any text of four lines or more.
TEST(CMessageBox, TheTextKeepsItsMarginFromTheButtonBar) {
    const wchar_t* texts[] = {
        L"One line.",
        L"Two lines of text, two lines of text, two lines of text.",
        L"The card can be opened read-only in rescue mode: its intact saves are listed and can be copied "
        L"off, and it can be repaired from there. Open it in rescue mode?",
        L"The file /home/ann/cards/small.raw is the image of a card of 59 blocks (524288 bytes), but the "
        L"card is one of 1019 blocks (8388608 bytes). Nothing was changed.",
        L"Replace everything on the card (12 saves, 709 blocks free) with the state kept 2026-12-18 "
        L"21:05:12 (3 saves, 900 blocks free)?",
        L"1\n2\n3\n4\n5\n6\n7\n8",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(QString::fromWCharArray(text).toStdString());
        CMessageBox box(nullptr, text, MB_YESNO);
        box.show();
        // The footer is where the background's body, white above it, ends.
        const QImage back = box.Background().toImage();
        const QColor body = back.pixelColor(150, 100);
        int footer = 100;
        while (footer < back.height() && back.pixelColor(150, footer) == body) ++footer;
        QLabel* label = box.TextControl();
        const int lines = label->heightForWidth(CMessageBox::kTextWidth);
        // Centred in its control.
        const int top = label->y() + (label->height() - lines) / 2;
        EXPECT_GE(footer - (top + lines), 5);
        EXPECT_LT(footer, box.YesButton()->y());
        EXPECT_GE(top, CMessageBox::kTextY);
    }
}
