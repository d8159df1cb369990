// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar's fill arithmetic, what it paints, and its busy animation thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "controls/CSkinProgress.h"
#include "controls/SkinWindow.h"

namespace {
QImage Rgb(const QPixmap& p) {
    return p.toImage().convertToFormat(QImage::Format_RGB32);
}

// What a bar of the PC side must show with f columns filled: fill on the left, empty after.
QImage Expected(int f) {
    const QImage fill = Rgb(LoadSkinBitmap(198u));
    QImage out = Rgb(LoadSkinBitmap(197u));
    QPainter p(&out);
    // An empty source rectangle would mean the whole image.
    if (f > 0)
        p.drawImage(QPoint(0, 0), fill, QRect(0, 0, f, fill.height()));
    return out;
}
}  // namespace

TEST(CSkinProgress, FilledWidth) {
    struct Case {
        float fraction;
        int filled;
    };
    // (w - 10) x fraction + 5, truncated; exactly full and exactly empty are the ends.
    const Case cases[] = {{0.0f, 0},    {0.5f, 106}, {1.0f, 213}, {0.01f, 7},
                          {0.99f, 205}, {0.1f, 25},  {1.5f, 213}};
    for (const Case& c : cases)
        EXPECT_EQ(CSkinProgress::FilledWidth(213, c.fraction), c.filled) << c.fraction;
}

TEST(CSkinProgress, SetPercentPaintsFillThenEmpty) {
    CSkinProgress bar(90, 147, 198, 197);
    bar.Place();
    EXPECT_EQ(bar.geometry(), QRect(90, 147, 213, 16));
    bar.show();
    struct Case {
        unsigned percent;
        int filled;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 7}, Case{50, 106}, Case{99, 205}, Case{100, 213}}) {
        bar.SetPercent(c.percent);
        EXPECT_EQ(bar.FilledWidth(), c.filled) << c.percent;
        EXPECT_EQ(Rgb(bar.grab()), Expected(c.filled)) << c.percent;
    }
    // The fill and the empty bitmaps differ in every column, so the check above sees each width.
    const QImage fill = Rgb(LoadSkinBitmap(198u)), empty = Rgb(LoadSkinBitmap(197u));
    for (int x = 0; x < 213; ++x) EXPECT_NE(fill.pixel(x, 8), empty.pixel(x, 8)) << x;
}

TEST(CSkinProgress, AnimationSteps) {
    struct Case {
        float position;
        float fraction;
    };
    for (const Case& c :
         {Case{0.5f, 0.1f}, Case{1.0f, 0.2f}, Case{2.5f, 0.5f}, Case{4.5f, 0.9f}, Case{5.0f, 1.0f}}) {
        EXPECT_FLOAT_EQ(CSkinProgress::AnimationFraction(c.position, 100), c.fraction) << c.position;
    }
    EXPECT_EQ(CSkinProgress::AnimationFraction(1.0f, 0), 0.0f);
}

TEST(CSkinProgress, AnimationRunsOnOneThreadAndResetEndsIt) {
    CSkinProgress bar(426, 147, 196, 199);
    bar.Place();
    bar.show();
    bar.StartAnimation();
    EXPECT_TRUE(bar.IsAnimating());
    ASSERT_TRUE(bar.IsAnimationRunning());
    const std::thread::id first = bar.AnimationThreadId();
    bar.StartAnimation();
    EXPECT_EQ(bar.AnimationThreadId(), first);

    // The bar steps through tenths of the whole.
    QTest::qWait(180);
    const float f = bar.Fraction();
    EXPECT_GT(f, 0.0f);
    EXPECT_LE(f, 1.0f);
    EXPECT_FLOAT_EQ(f * 10, std::round(f * 10));

    // Reset at once followed by StartAnimation: the running thread simply goes on.
    bar.Reset();
    bar.StartAnimation();
    QTest::qWait(120);
    EXPECT_TRUE(bar.IsAnimationRunning());

    bar.Reset();
    QTRY_VERIFY_WITH_TIMEOUT(!bar.IsAnimationRunning(), 1000);
    QTest::qWait(20);
    EXPECT_EQ(bar.Fraction(), 0.0f);
    EXPECT_EQ(Rgb(bar.grab()), Rgb(LoadSkinBitmap(199u)));

    // A new animation after the old thread ended starts a new one.
    bar.StartAnimation();
    EXPECT_TRUE(bar.IsAnimationRunning());
}

TEST(CSkinProgress, TerminateEndsTheThreadForGood) {
    auto* bar = new CSkinProgress(90, 147, 198, 197);
    bar->show();
    bar->StartAnimation();
    QTest::qWait(60);
    bar->Terminate();
    EXPECT_FALSE(bar->IsAnimationRunning());
    bar->StartAnimation();
    EXPECT_FALSE(bar->IsAnimationRunning());
    // Repaints the thread posted before it ended are dropped with the bar.
    bar->StartAnimation();
    delete bar;
    QTest::qWait(20);
}

TEST(CSkinProgress, DestroyingAnAnimatingBarJoinsItsThread) {
    auto* bar = new CSkinProgress(90, 147, 198, 197);
    bar->show();
    bar->StartAnimation();
    QTest::qWait(70);
    delete bar;
    QTest::qWait(70);
}

namespace {
class CountingProgress : public CSkinProgress {
public:
    CountingProgress() : CSkinProgress(90, 147, 198, 197) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        CSkinProgress::paintEvent(e);
    }
};
}  // namespace

// A card read reports 2,000 chunks: the bar must neither repaint while the report is made nor
// repaint for a report that shows the same fill.
TEST(CSkinProgress, RepaintsOnlyWhenTheFillChangesAndNeverWaits) {
    CountingProgress bar;
    bar.Place();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QApplication::processEvents();
    const int before = bar.paints;
    for (int i = 0; i < 2000; ++i) bar.SetPercent(static_cast<unsigned>(i * 100 / 2000));
    EXPECT_EQ(bar.paints, before) << "a report waited on a repaint";
    QTRY_VERIFY(bar.paints > before);
    EXPECT_EQ(Rgb(bar.grab()), Expected(CSkinProgress::FilledWidth(213, 0.99f)));

    // With the event loop running between the reports: one repaint per width shown, none for
    // reports that change nothing.
    bar.SetPercent(0);
    QApplication::processEvents();
    const int start = bar.paints;
    for (int i = 0; i < 2000; ++i) {
        bar.SetPercent(static_cast<unsigned>(i * 100 / 2000));
        QApplication::processEvents();
    }
    EXPECT_LE(bar.paints - start, 100);
    EXPECT_GE(bar.paints - start, 50);
    const int settled = bar.paints;
    for (int i = 0; i < 50; ++i) {
        bar.SetPercent(99);
        QApplication::processEvents();
    }
    EXPECT_EQ(bar.paints, settled);
}
