// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimerEvent>
#include <memory>
#include <utility>
#include <vector>

#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"

namespace {

// The owner tree only records what the bar reports.
class RecordingOwner : public CSkinTreeCtrl {
public:
    explicit RecordingOwner(CSkinScrollBar* bar) : CSkinTreeCtrl(bar, 164) {}
    // The override does not call the base class, so a report never scrolls the owner tree. Reports
    // pile up in order of arrival until a test clears them.
    void OnVScroll(unsigned code, int pos, CSkinScrollBar*) override { reports.emplace_back(code, pos); }
    std::vector<std::pair<unsigned, int>> reports;
};

class ScrollBarTest : public ::testing::Test {
protected:
    // The host must be on screen before a test starts: a child of a hidden window is never visible
    // to Qt, and the cases that expect isVisible() to be true would fail.
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(100, 300);
        bar = new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
        owner = new RecordingOwner(bar);
        owner->setParent(host.get());
        bar->Create(1007, host.get(), owner, 10, 5);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // nMax is inclusive here, and the bar keeps it one higher: nMax 99 with page 15 lets the
    // position run to 100 - 15 = 85. The assertion leaves only this helper when it fails; the
    // calling test goes on.
    void SetModel(int nMin, int nMax, unsigned nPage, int nPos) {
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = nMin;
        info.nMax = nMax;
        info.nPage = nPage;
        info.nPos = nPos;
        ASSERT_TRUE(bar->SetScrollInfo(&info, true));
    }

    // Timer events are delivered directly, so the repeat logic runs without waiting and the real
    // timer gets no chance to add ticks in between. The bar needs a running timer, since the event
    // carries its current id.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            QTimerEvent e(bar->TimerId());
            QApplication::sendEvent(bar, &e);
        }
    }

    // A move has no button of its own but carries the left button as held. The point is in the
    // bar's coordinates and may lie far outside it, as in a drag that leaves the bar.
    void Move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(bar->mapToGlobal(p)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    }

    QPoint DownArrow() const { return bar->DownRect().center(); }
    QPoint UpArrow() const { return bar->UpRect().center(); }

    std::unique_ptr<QWidget> host;
    CSkinScrollBar* bar = nullptr;
    RecordingOwner* owner = nullptr;
};

// The three parts stack without a gap: 24 for the up arrow, 226 for the trough and 27 for the down
// arrow make the height of 277. The arrow rectangles are 23 wide although the bar is 20.
TEST_F(ScrollBarTest, LayoutComesFromTheBitmapSizes) {
    EXPECT_EQ(bar->size(), QSize(20, 277));
    EXPECT_EQ(bar->UpRect(), QRect(0, 0, 23, 24));
    EXPECT_EQ(bar->TrackRect(), QRect(0, 24, 20, 226));
    EXPECT_EQ(bar->DownRect(), QRect(0, 250, 23, 27));
    EXPECT_EQ(bar->MinThumb(), 20);
    EXPECT_EQ(bar->objectName(), QStringLiteral("Scrollbar"));
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(10, 5));
}

// The first four numbers go into the bar and the rest is what must come out. thumbTop counts from
// the top of the bar, so a thumb at the start of the trough has 24.
struct ModelCase {
    const char* name;
    int nMin, nMax;
    unsigned nPage;
    int nPos;
    int pos;
    bool visible;
    int thumbTop, thumbHeight;
};

TEST_F(ScrollBarTest, RangePageAndPositionGiveThePositionAndTheThumb) {
    // Divisions truncate. In "middle" the thumb can travel 226 - 33 = 193 pixels over 85
    // positions, so position 40 puts it 193 * 40 / 85 = 90 below the trough's top, at 114. In
    // "swapped range" the minimum becomes 1 and the maximum 99: the thumb is 226 * 15 / 98 = 34
    // high, and position 10 is 9 steps from the minimum out of 98 - 15 = 83.
    const ModelCase cases[] = {
        // Everything fits: hidden, position forced to 0, thumb fills the trough.
        {"fits", 0, 9, 15, 4, 0, false, 24, 226},
        {"exactly a page", 0, 14, 15, 3, 0, false, 24, 226},
        // max 100 exclusive, page 15: thumb 226*15/100, the position stops at 85.
        {"top", 0, 99, 15, 0, 0, true, 24, 33},
        {"clamped at the end", 0, 99, 15, 200, 85, true, 24 + 226 - 33, 33},
        {"middle", 0, 99, 15, 40, 40, true, 24 + (226 - 33) * 40 / 85, 33},
        {"negative position", 0, 99, 15, -7, 0, true, 24, 33},
        // A long range keeps the thumb at its smallest height.
        {"minimum thumb", 0, 999, 15, 0, 0, true, 24, 20},
        // min 99 and the exclusive max 1 are swapped: a span of 98.
        {"swapped range", 99, 0, 15, 10, 10, true, 24 + (226 - 34) * 9 / 83, 34},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetModel(c.nMin, c.nMax, c.nPage, c.nPos);
        EXPECT_EQ(bar->GetScrollPos(), c.pos);
        EXPECT_EQ(bar->isVisible(), c.visible);
        EXPECT_EQ(bar->ThumbRect().top(), c.thumbTop);
        EXPECT_EQ(bar->ThumbRect().height(), c.thumbHeight);
    }
}

TEST_F(ScrollBarTest, ScrollInfoKeepsTheExclusiveMaximumAndChecksItsSize) {
    SCROLLINFO in;
    in.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    in.nMin = 0;
    in.nMax = 10;
    in.nPage = 3;
    in.nPos = 2;
    in.nTrackPos = 5;
    // Positions 2 and 5 both lie under the limit of 11 - 3 = 8, so the 5 read back below comes
    // from the track position and not from clamping.
    ASSERT_TRUE(bar->SetScrollInfo(&in, false));
    SCROLLINFO out;
    ASSERT_TRUE(bar->GetScrollInfo(&out, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS));
    EXPECT_EQ(out.nMin, 0);
    EXPECT_EQ(out.nMax, 11);
    EXPECT_EQ(out.nPage, 3u);
    EXPECT_EQ(out.nPos, 5);  // the track position wins over the position
    EXPECT_EQ(out.nTrackPos, 5);

    SCROLLINFO onlyPage;
    // The marker value shows that a field outside the mask is left as the caller had it.
    onlyPage.nMax = -99;
    ASSERT_TRUE(bar->GetScrollInfo(&onlyPage, SIF_PAGE));
    EXPECT_EQ(onlyPage.nMax, -99);

    // A copy of a structure that was just accepted, with only the size changed, so the refusals
    // can have no other cause.
    SCROLLINFO small = in;
    small.cbSize = 27;
    EXPECT_FALSE(bar->SetScrollInfo(&small, true));
    EXPECT_FALSE(bar->GetScrollInfo(&small, SIF_POS));
    EXPECT_FALSE(bar->SetScrollInfo(nullptr, true));
    // SetScrollPos returns the previous position. That it is still 5 also shows that the refused
    // calls changed nothing.
    EXPECT_EQ(bar->SetScrollPos(1, true), 5);
    EXPECT_EQ(bar->GetScrollPos(), 1);
}

// Each click starts from where the one before left the bar, so the order of the cases matters: 40,
// 41, 40, then a page of 15 up to 25 and back down to 40.
TEST_F(ScrollBarTest, ClicksReportTheirCodeAndTheNewPosition) {
    SetModel(0, 99, 15, 40);
    struct Case {
        const char* name;
        QPoint point;
        unsigned code;
        int pos;
    };
    // Read while the position is 40. It still holds for the last case because the four clicks
    // before it bring the position back to 40.
    const int thumbTop = bar->ThumbRect().top();
    const Case cases[] = {
        {"down arrow", DownArrow(), SB_LINEDOWN, 41},
        {"up arrow", UpArrow(), SB_LINEUP, 40},
        {"page up", QPoint(10, 26), SB_PAGEUP, 25},
        {"page down", QPoint(10, 248), SB_PAGEDOWN, 40},
        {"thumb", QPoint(10, thumbTop + 2), SB_THUMBTRACK, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case makes front() the first report of this click, and leaves just the
        // thumb's reports for the check after the loop.
        owner->reports.clear();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, c.point);
        ASSERT_FALSE(owner->reports.empty());
        EXPECT_EQ(owner->reports.front(), std::make_pair(c.code, c.pos));
    }
    // The thumb click ends as a thumb position.
    EXPECT_EQ(owner->reports.back(), std::make_pair(unsigned(SB_THUMBPOSITION), 40));
}

// Counting ticks from the press, the steps come at ticks 5, 7, 9, 11 and 13. With the step at the
// press itself, the position is 5 after tick 11 and 6 after tick 13.
TEST_F(ScrollBarTest, HeldArrowRepeatsAfterFiveTicksThenEveryOtherTick) {
    SetModel(0, 99, 15, 0);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, DownArrow());
    ASSERT_NE(bar->TimerId(), 0);
    EXPECT_EQ(CSkinScrollBar::kRepeatTickMs, 50);
    EXPECT_EQ(bar->GetScrollPos(), 1);  // the step at the press
    Tick(4);
    EXPECT_EQ(bar->GetScrollPos(), 1);
    Tick();  // 250 ms after the press
    EXPECT_EQ(bar->GetScrollPos(), 2);
    Tick();
    EXPECT_EQ(bar->GetScrollPos(), 2);
    Tick();  // then one per 100 ms
    EXPECT_EQ(bar->GetScrollPos(), 3);
    Tick(4);
    EXPECT_EQ(bar->GetScrollPos(), 5);
    // The repeat goes on wherever the pointer is.
    Move(QPoint(200, -50));
    Tick(2);
    EXPECT_EQ(bar->GetScrollPos(), 6);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, DownArrow());
    EXPECT_EQ(bar->TimerId(), 0);
}

TEST_F(ScrollBarTest, RepeatStopsReportingAtTheEndOfTheRange) {
    SetModel(0, 99, 15, 84);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, DownArrow());
    EXPECT_EQ(bar->GetScrollPos(), 85);
    // The step at the press was reported, so it is dropped first. The nine ticks then hold three
    // repeats, at 5, 7 and 9, and none may report since the position stays at 85.
    owner->reports.clear();
    Tick(9);
    EXPECT_EQ(bar->GetScrollPos(), 85);
    EXPECT_TRUE(owner->reports.empty());
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, DownArrow());
}

TEST_F(ScrollBarTest, HeldArrowRepeatsOnTheRealTimer) {
    SetModel(0, 999, 15, 0);
    QElapsedTimer clock;
    // Started before the press, so the measured time is never shorter than the time the arrow has
    // been held.
    clock.start();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, DownArrow());
    QTest::qWait(150);
    // A timer may be late on a busy machine, never early.
    if (clock.elapsed() < 250) {
        EXPECT_EQ(bar->GetScrollPos(), 1);
    }
    // Position 3 is the step at the press plus two repeats. The long limit is for a slow machine;
    // the lower bound that follows checks the pace.
    ASSERT_TRUE(QTest::qWaitFor([this] { return bar->GetScrollPos() >= 3; }, 5000));
    EXPECT_GE(clock.elapsed(), 330);  // the second repeat comes 350 ms after the press
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, DownArrow());
}

TEST_F(ScrollBarTest, ThumbDragBeyondTheTroughStopsAtTheEnds) {
    SetModel(0, 99, 15, 40);
    // The thumb is held 5 pixels below its top edge, and that distance must stay the same during
    // the drag.
    const QPoint grab(10, bar->ThumbRect().top() + 5);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grab);
    owner->reports.clear();
    Move(QPoint(10, -300));
    EXPECT_EQ(bar->GetScrollPos(), 0);
    Move(QPoint(10, 900));
    EXPECT_EQ(bar->GetScrollPos(), 85);
    // Takes off the 5 pixels of the grip: the thumb's top is 96 below the trough's top, which
    // gives 96 * 85 / 193 = 42.
    Move(QPoint(10, 24 + 5 + (226 - 33) / 2));
    EXPECT_EQ(bar->GetScrollPos(), (226 - 33) / 2 * 85 / (226 - 33));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
    // Three moves and the release. The release adds the final report without another track report,
    // even though its point differs from the last move.
    ASSERT_EQ(owner->reports.size(), 4u);
    EXPECT_EQ(owner->reports[0], std::make_pair(unsigned(SB_THUMBTRACK), 0));
    EXPECT_EQ(owner->reports[1], std::make_pair(unsigned(SB_THUMBTRACK), 85));
    EXPECT_EQ(owner->reports[3].first, unsigned(SB_THUMBPOSITION));
    // A move without a drag changes nothing.
    owner->reports.clear();
    Move(QPoint(10, 30));
    EXPECT_TRUE(owner->reports.empty());
}

}  // namespace
