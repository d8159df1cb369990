// SPDX-License-Identifier: GPL-3.0-or-later
// The skin recipe: the window takes its bitmap's size, has rounded corners, and moves by dragging.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "controls/SkinWindow.h"
#include "tests/controls/MouseDrag.h"

namespace {
// As the main window does: only its top band moves it.
class TopBandDialog : public CSkinDialog {
public:
    TopBandDialog() : CSkinDialog(148) {}

protected:
    bool CanStartMove(const QPoint& p) const override { return p.y() <= 100; }
};

}  // namespace

TEST(SkinWindow, RoundedRegionCutsOnlyTheCorners) {
    const QSize size(316, 158);
    const QRegion region = RoundedWindowRegion(size);
    EXPECT_EQ(region.boundingRect(), QRect(QPoint(0, 0), size));
    for (QPoint corner :
         {QPoint(0, 0), QPoint(315, 0), QPoint(0, 157), QPoint(315, 157), QPoint(1, 0), QPoint(0, 1)}) {
        EXPECT_FALSE(region.contains(corner)) << corner.x() << "," << corner.y();
    }
    for (QPoint inside : {QPoint(4, 0), QPoint(0, 4), QPoint(311, 0), QPoint(315, 153), QPoint(158, 0),
                          QPoint(3, 3), QPoint(158, 79)}) {
        EXPECT_TRUE(region.contains(inside)) << inside.x() << "," << inside.y();
    }
    EXPECT_TRUE(RoundedWindowRegion(QSize()).isEmpty());
}

TEST(SkinWindow, TakesTheBackgroundSizeAndShape) {
    CSkinDialog dialog(185);
    EXPECT_EQ(dialog.size(), QSize(316, 158));
    EXPECT_EQ(dialog.BackgroundSize(), QSize(316, 158));
    EXPECT_EQ(dialog.mask(), RoundedWindowRegion(QSize(316, 158)));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    // Partly off the screen the region stays the same: it is relative to the window.
    dialog.move(-100, -40);
    EXPECT_EQ(dialog.mask(), RoundedWindowRegion(QSize(316, 158)));
}

TEST(SkinWindow, DraggingTheBackgroundMovesTheWindow) {
    CSkinDialog dialog(185);
    dialog.move(300, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    DragWindow(&dialog, QPoint(100, 80), QPoint(50, 40));
    EXPECT_EQ(dialog.pos(), QPoint(350, 240));
    EXPECT_FALSE(dialog.IsDragging());
    // After the release the pointer no longer carries the window.
    SendMouse(&dialog, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), QPoint(350, 240));
}

TEST(SkinWindow, TheMoveHookDecidesWhereAPressStartsAMove) {
    TopBandDialog dialog;
    dialog.move(50, 50);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    DragWindow(&dialog, QPoint(300, 101), QPoint(20, 20));
    EXPECT_EQ(dialog.pos(), QPoint(50, 50));
    DragWindow(&dialog, QPoint(300, 100), QPoint(20, 20));
    EXPECT_EQ(dialog.pos(), QPoint(70, 70));
}

// A dialog of a window (Change Description, About) opens centred over it, not 10 pixels left of
// and 40 above its centre, where Qt puts a dialog after guessing a frame for a window that has
// none; a window the user moves it from keeps its place when shown again.
TEST(SkinWindow, ADialogOpensCentredOverItsWindow) {
    // Frameless, as the main window is.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(420, 320);
    window.move(30, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CSkinDialog dialog(185, &window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.frameGeometry().center(), window.frameGeometry().center())
        << "dialog at " << dialog.x() << "," << dialog.y();
    dialog.hide();
    dialog.move(dialog.pos() + QPoint(25, 15));
    const QPoint moved = dialog.pos();
    dialog.show();
    EXPECT_EQ(dialog.pos(), moved);
}
