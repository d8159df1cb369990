// SPDX-License-Identifier: GPL-3.0-or-later
// The hover button shows its up, hover and pressed images as the pointer enters, presses, leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "controls/CHoverButton.h"
#include "controls/SkinWindow.h"

namespace {
// Comparing two QImages also compares their formats, so the grabbed button and the loaded bitmap
// are both brought to RGB32 before they are compared.
QImage Shown(CHoverButton& button) {
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
QImage Bitmap(const char* name) {
    return LoadSkinBitmap(QString::fromLatin1(name)).toImage().convertToFormat(QImage::Format_RGB32);
}
// Enter and leave are sent as events, so hovering does not depend on where the real cursor is.
void Enter(QWidget& w) {
    QEnterEvent enter(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), w.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&w, &enter);
}
void Leave(QWidget& w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
}
}  // namespace

TEST(CHoverButton, ShowsUpHoverAndPressedImages) {
    struct Case {
        const wchar_t* up;
        const wchar_t* hover;
        const wchar_t* down;
        const char* upName;
        const char* hoverShown;
        const char* downName;
    };
    const Case cases[] = {
        {L"EXITU", L"EXITH", L"EXITD", "EXITU", "EXITH", "EXITD"},
        // Without a hover image the up image stays while hovered.
        {L"BTNOKU", nullptr, L"BTNOKD", "BTNOKU", "BTNOKU", "BTNOKD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upName);
        CHoverButton button(c.up, c.hover, c.down);
        // The size and images are checked only after the skin is loaded. The expected size is the
        // bitmap's device independent one, since widget sizes are not counted in device pixels.
        button.LoadSkin();
        EXPECT_EQ(button.size(),
                  LoadSkinBitmap(QString::fromLatin1(c.upName)).deviceIndependentSize().toSize());
        button.show();
        EXPECT_EQ(Shown(button), Bitmap(c.upName));

        Enter(button);
        EXPECT_TRUE(button.IsHovering());
        EXPECT_EQ(Shown(button), Bitmap(c.hoverShown));

        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(Shown(button), Bitmap(c.downName));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
        // The pointer has not left, so a release goes back to the hover image, not the up one. In
        // the second case both are BTNOKU.
        EXPECT_EQ(Shown(button), Bitmap(c.hoverShown));

        Leave(button);
        EXPECT_FALSE(button.IsHovering());
        EXPECT_FALSE(button.IsTracking());
        EXPECT_EQ(Shown(button), Bitmap(c.upName));
    }
}

TEST(CHoverButton, LeavingWhilePressedShowsTheUpImageAfterRelease) {
    CHoverButton button(L"SLEEPU", L"SLEEPH", L"SLEEPD");
    button.LoadSkin();
    button.show();
    bool clicked = false;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { clicked = true; });
    Enter(button);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // The pointer goes off the button with the button held, and is released outside.
    QTest::mouseMove(&button, QPoint(200, 10));
    Leave(button);
    // The release at x = 200 is outside the button, so it ends the press without a click.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_FALSE(clicked);
    // Both states must be over by now, hovering through the leave and pressing through the
    // release; either one left behind would show SLEEPH or SLEEPD.
    EXPECT_EQ(Shown(button), Bitmap("SLEEPU"));
}
