// SPDX-License-Identifier: GPL-3.0-or-later
// The items' own icons (still and animated, fitted to the screen's density) and the tooltip that
// shows a picture above its text.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>

#include "TreeFixture.h"
#include "controls/CSkinToolTip.h"
#include "controls/CTreeIconAnimator.h"

namespace {

QImage Solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class TreeItemIconTest : public TreeFixture {
protected:
    // The colour at the middle of an item's picture box.
    QColor PictureColour(CTreeItem* item) {
        tree->repaint();
        const QImage shot = tree->grab().toImage();
        const QRect box(5 + 20 * item->depth, item->y, 16, 16);
        return shot.pixelColor(box.center());
    }
    static TreeItemIcon Blinking(int ticksEach) {
        return {{Solid({32, 32}, Qt::red), Solid({32, 32}, Qt::blue)}, {ticksEach, ticksEach}};
    }
};

TEST_F(TreeItemIconTest, AStillIconTakesThePlaceOfTheSkinPicture) {
    const auto items = AddTopLevel(3);
    const QColor before = PictureColour(items[1]);
    tree->SetItemIcon(items[1], {{Solid({32, 32}, QColor(200, 10, 10))}, {}});
    EXPECT_TRUE(tree->HasItemIcon(items[1]));
    EXPECT_EQ(PictureColour(items[1]), QColor(200, 10, 10));
    EXPECT_FALSE(tree->IconAnimator().IsRunning()) << "a still image needs no timer";
    tree->SetItemIcon(items[1], {});
    EXPECT_FALSE(tree->HasItemIcon(items[1]));
    EXPECT_EQ(PictureColour(items[1]), before);
}

TEST_F(TreeItemIconTest, OnlyShownRowsAnimateAndOnlyWhileTheWindowIsShown) {
    const auto items = AddTopLevel(40);
    tree->SetItemIcon(items[0], Blinking(2));
    EXPECT_TRUE(tree->IconAnimator().IsRunning());
    // The frames take turns on screen.
    QTRY_VERIFY_WITH_TIMEOUT(tree->IconAnimator().ShownFrame(items[0]) == 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(tree->IconAnimator().ShownFrame(items[0]) == 0, 2000);

    host->hide();
    EXPECT_FALSE(tree->IconAnimator().IsRunning());
    host->show();
    EXPECT_TRUE(tree->IconAnimator().IsRunning());
    host->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(tree->IconAnimator().IsRunning());
    host->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(tree->IconAnimator().IsRunning());

    // Scrolled out of the view: no timer, the deleted item's icon goes with it.
    Wheel(-120 * 10);
    ASSERT_FALSE(items[0]->onScreen);
    EXPECT_FALSE(tree->IconAnimator().IsRunning());
    CTreeItem* shown = tree->GetDisplayedRows().at(2);
    tree->SetItemIcon(shown, Blinking(3));
    EXPECT_TRUE(tree->IconAnimator().IsRunning());
    tree->DeleteItem(shown, true);
    EXPECT_FALSE(tree->HasItemIcon(shown));
    EXPECT_FALSE(tree->IconAnimator().IsRunning());
}

TEST(TreeItemIconTiming, FramesFollowTheirTicks) {
    CSkinScrollBar bar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
    CSkinTreeCtrl tree(&bar, 164);
    CTreeItem* item = tree.InsertItem(QStringLiteral("save"), nullptr, false);
    // Frame 0 for 4 ticks, a 0-tick frame never shows, frame 2 for 8 ticks.
    tree.SetItemIcon(item, {{Solid({32, 32}, Qt::red), Solid({32, 32}, Qt::green), QImage()}, {4, 0, 8}});
    const struct {
        long long tick;
        int frame;
    } cases[] = {{0, 0}, {3, 0}, {4, 2}, {11, 2}, {12, 0}, {16, 2}, {1200, 0}};
    for (const auto& c : cases) EXPECT_EQ(tree.IconAnimator().FrameAt(item, c.tick), c.frame) << c.tick;
}

TEST(TreeItemIconScaling, WholeMultiplesWithNearestNeighbour) {
    QImage checker(2, 2, QImage::Format_ARGB32);
    checker.setPixel(0, 0, qRgb(255, 0, 0));
    checker.setPixel(1, 0, qRgb(0, 255, 0));
    checker.setPixel(0, 1, qRgb(0, 0, 255));
    checker.setPixel(1, 1, qRgb(255, 255, 255));
    // A 2 x 2 icon in a box of 32 device pixels (16 at 2x): 16 times, every pixel a clean block.
    const QImage big = FitIconImage(checker, {32, 32});
    ASSERT_EQ(big.size(), QSize(32, 32));
    EXPECT_EQ(big.pixel(15, 15), qRgb(255, 0, 0));
    EXPECT_EQ(big.pixel(16, 15), qRgb(0, 255, 0));
    EXPECT_EQ(big.pixel(15, 16), qRgb(0, 0, 255));
    EXPECT_EQ(big.pixel(31, 31), qRgb(255, 255, 255));
    // Not a whole multiple: the largest that fits, never stretched.
    EXPECT_EQ(FitIconImage(checker, {33, 40}).size(), QSize(32, 32));
    // A 32 x 32 icon: pixel for pixel at 2x, halved at 1x.
    const QImage icon = Solid({32, 32}, Qt::red);
    EXPECT_EQ(FitIconImage(icon, {32, 32}), icon);
    EXPECT_EQ(FitIconImage(icon, {16, 16}).size(), QSize(16, 16));
    EXPECT_TRUE(FitIconImage(QImage(), {16, 16}).isNull());
}

class PictureTipWnd : public CDragWnd {
public:
    QString GetToolTipText(int, int) override { return text; }
    QImage GetToolTipImage(int, int) override { return image; }
    QString text;
    QImage image;
};

TEST(PictureToolTip, TheImageShowsAboveTheTextInTheWindowsColours) {
    PictureTipWnd wnd;
    wnd.resize(200, 100);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    EXPECT_TRUE(wnd.window()->testAttribute(Qt::WA_AlwaysShowToolTips));
    wnd.SetTipTextColor(121, 22, 167);
    wnd.SetTipBkColor(255, 255, 255);
    wnd.text = QStringLiteral("Harbour Tales\r\nChapter 3");
    wnd.image = Solid({96, 32}, QColor(10, 120, 200));

    auto ask = [&](QPoint p) {
        QHelpEvent e(QEvent::ToolTip, p, wnd.mapToGlobal(p));
        QApplication::sendEvent(&wnd, &e);
    };
    ask({20, 20});
    CSkinToolTip* tip = CSkinToolTip::Current();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->Image(), wnd.image);
    EXPECT_EQ(tip->Text(), QStringLiteral("Harbour Tales\nChapter 3"));
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase), QColor(255, 255, 255));
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), QColor(121, 22, 167));
    const QImage shot = tip->grab().toImage();
    bool bannerShown = false;
    for (int y = 0; y < shot.height() && !bannerShown; ++y)
        bannerShown = shot.pixelColor(shot.width() / 2, y) == QColor(10, 120, 200);
    EXPECT_TRUE(bannerShown);
    EXPECT_FALSE(QToolTip::isVisible());

    // Without a picture the plain tip shows, and ours goes.
    wnd.image = QImage();
    ask({30, 30});
    EXPECT_EQ(CSkinToolTip::Current(), nullptr);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Harbour Tales\nChapter 3"));
    QToolTip::hideText();

    // A click hides the picture tip.
    wnd.image = Solid({96, 32}, Qt::black);
    ask({20, 20});
    ASSERT_NE(CSkinToolTip::Current(), nullptr);
    QTest::mouseClick(&wnd, Qt::LeftButton, Qt::NoModifier, {20, 20});
    EXPECT_EQ(CSkinToolTip::Current(), nullptr);
}

}  // namespace
