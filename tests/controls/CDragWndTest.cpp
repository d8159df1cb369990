// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <vector>

#include "controls/CDragWnd.h"

namespace {

// Stands in for a real subclass: its overrides hand back answers the test sets beforehand and keep
// what they were passed, and its accessors open inherited drag and tip state to the tests.
class ProbeWnd : public CDragWnd {
public:
    using CDragWnd::CDragWnd;
    QString GetToolTipText(int x, int y) override {
        requests.push_back(QPoint(x, y));
        return answer;
    }
    // Counting the calls tells a refusal by this hook, where asked goes up, from an attempt that
    // ended before the hook, where asked stays as it was.
    bool CanStartDrag(QPoint) override {
        ++asked;
        return allow;
    }
    // Reports success without running a real drag, so TryBeginDrag can be tested without a drag
    // loop waiting for the mouse.
    bool StartDrag() override {
        ++started;
        return true;
    }
    Qt::DropAction OnDragEnter(QWidget* wnd, const QMimeData* data, unsigned keyState,
                               QPoint point) override {
        enterWnd = wnd;
        // value(0) gives an empty string when the data has no formats, where indexing an empty
        // list would be out of range.
        enterFormat = data->formats().value(0);
        enterKeys = keyState;
        enterPoint = point;
        return enterAnswer;
    }
    Qt::DropAction OnDragOver(QWidget*, const QMimeData*, unsigned, QPoint) override { return enterAnswer; }
    bool OnDrop(QWidget*, const QMimeData* data, Qt::DropAction, QPoint point) override {
        dropText = data->text();
        dropPoint = point;
        return true;
    }
    bool Armed() const { return dragArmed; }
    bool ButtonDown() const { return leftButtonDown; }
    QPoint Press() const { return pressPoint; }
    QPoint LastTip() const { return lastTipPoint; }

    std::vector<QPoint> requests;
    QString answer;
    bool allow = false;
    int asked = 0;
    int started = 0;
    // Stays null until OnDragEnter runs, which is how a test sees that the hook was not reached.
    QWidget* enterWnd = nullptr;
    QString enterFormat;
    unsigned enterKeys = 0;
    QPoint enterPoint;
    Qt::DropAction enterAnswer = Qt::CopyAction;
    QString dropText;
    QPoint dropPoint;
};

// Counts the button-up notifications its child sends.
class Parent : public QWidget {
public:
    bool event(QEvent* e) override {
        if (e->type() == kParentButtonUpEvent)
            ++buttonUps;
        // The event goes on to QWidget after being counted, so the parent still handles its
        // ordinary events, such as being shown.
        return QWidget::event(e);
    }
    int buttonUps = 0;
};

class DragWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<Parent>();
        parent->resize(200, 200);
        // The parent owns this window and deletes it, so the fixture keeps a plain pointer and
        // must not delete it. A new one is made for every test, with its counters at zero.
        wnd = new ProbeWnd(parent.get());
        wnd->setGeometry(10, 10, 150, 150);
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    }

    // Sends the help event directly, without waiting for the wake-up delay. sendEvent is
    // synchronous, so the request is already recorded when this returns.
    bool AskForTip(QPoint p) {
        QHelpEvent e(QEvent::ToolTip, p, wnd->mapToGlobal(p));
        return QApplication::sendEvent(wnd, &e);
    }

    std::unique_ptr<Parent> parent;
    ProbeWnd* wnd = nullptr;
};

TEST_F(DragWndTest, TipTextIsAskedWhenTheTipShowsAndAnEmptyTextShowsNone) {
    // Before any tip is shown the last point lies far outside the 150 x 150 window, so it equals
    // no position inside it.
    EXPECT_EQ(wnd->LastTip(), QPoint(10000, 10000));
    wnd->answer = QStringLiteral("Long name\r\nshort name");
    wnd->SetTipTextColor(121, 22, 167);
    wnd->SetTipBkColor(255, 255, 255);
    AskForTip(QPoint(30, 40));
    ASSERT_EQ(wnd->requests.size(), 1u);
    EXPECT_EQ(wnd->requests[0], QPoint(30, 40));
    EXPECT_EQ(wnd->LastTip(), QPoint(30, 40));
    // The carriage return is dropped: the hook's \r\n reaches the tip as a single \n.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Long name\nshort name"));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), QColor(121, 22, 167));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(255, 255, 255));

    wnd->answer.clear();
    AskForTip(QPoint(60, 70));
    EXPECT_EQ(wnd->requests.size(), 2u);
    // Qt may hide a tip a little after being told to, so this polls for up to 3 seconds instead of
    // checking once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    // An empty answer is still a request, the second one, but it shows nothing and so leaves the
    // last tip point where it was.
    EXPECT_EQ(wnd->LastTip(), QPoint(30, 40));
}

TEST_F(DragWndTest, TipsShowAfterTheDelayOfTheWindow) {
    EXPECT_EQ(wnd->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, wnd), 400);
}

TEST_F(DragWndTest, TheDefaultTipIsEmpty) {
    CDragWnd plain(parent.get());
    QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), plain.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&plain, &e);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
}

TEST_F(DragWndTest, TheDragThresholdIsEightPixels) {
    // The distance is set to 20 first, so the 8 read afterwards can only come from constructing
    // another window. The setting is shared by the whole application.
    QApplication::setStartDragDistance(20);
    ProbeWnd another(parent.get());
    EXPECT_EQ(QApplication::startDragDistance(), 8);
}

TEST_F(DragWndTest, PressArmsARefusedDragDisarmsUntilTheNextPress) {
    // With no press before it, the attempt fails without CanStartDrag being asked.
    EXPECT_FALSE(wnd->TryBeginDrag(QPoint(1, 1)));
    EXPECT_EQ(wnd->asked, 0);

    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_TRUE(wnd->ButtonDown());
    EXPECT_TRUE(wnd->Armed());
    EXPECT_EQ(wnd->Press(), QPoint(20, 30));
    // allow is false, so the hook is asked once and the window disarms. The second attempt, at x =
    // 50, then fails with asked still 1, although the button is held.
    EXPECT_FALSE(wnd->TryBeginDrag(QPoint(40, 30)));
    EXPECT_EQ(wnd->asked, 1);
    EXPECT_FALSE(wnd->Armed());
    EXPECT_FALSE(wnd->TryBeginDrag(QPoint(50, 30)));
    EXPECT_EQ(wnd->asked, 1);
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_FALSE(wnd->ButtonDown());

    wnd->allow = true;
    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_TRUE(wnd->TryBeginDrag(QPoint(40, 30)));
    EXPECT_EQ(wnd->started, 1);
    // A drag that starts leaves the window armed, unlike a refused one.
    EXPECT_TRUE(wnd->Armed());
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
}

TEST_F(DragWndTest, ReleasingTheButtonNotifiesTheParent) {
    QTest::mouseClick(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_EQ(parent->buttonUps, 2);
}

TEST_F(DragWndTest, DropEventsReachTheHooksOnlyOnceRegistered) {
    QMimeData data;
    data.setText(QStringLiteral("payload"));
    {
        // Sent before registration, this enter event must leave enterWnd null; the same event
        // after RegisterDropTarget fills it.
        QDragEnterEvent e(QPoint(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(wnd, &e);
        EXPECT_EQ(wnd->enterWnd, nullptr);
    }
    wnd->RegisterDropTarget();
    EXPECT_TRUE(wnd->acceptDrops());
    {
        QDragEnterEvent e(QPoint(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(wnd, &e);
        EXPECT_EQ(wnd->enterWnd, wnd);
        EXPECT_EQ(wnd->enterFormat, QStringLiteral("text/plain"));
        // Qt passes buttons and modifiers separately; the hook gets them joined in one mask, here
        // the left button with Control.
        EXPECT_EQ(wnd->enterKeys, unsigned(MK_LBUTTON | MK_CONTROL));
        EXPECT_EQ(wnd->enterPoint, QPoint(12, 34));
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(e.dropAction(), Qt::CopyAction);
    }
    {
        wnd->enterAnswer = Qt::IgnoreAction;
        QDragEnterEvent e(QPoint(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wnd, &e);
        EXPECT_FALSE(e.isAccepted());
    }
    {
        // enterAnswer is still IgnoreAction from the block above, yet the drop reaches OnDrop,
        // which returns true, and ends up accepted.
        QDropEvent e(QPoint(50, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wnd, &e);
        EXPECT_EQ(wnd->dropText, QStringLiteral("payload"));
        EXPECT_EQ(wnd->dropPoint, QPoint(50, 60));
        EXPECT_TRUE(e.isAccepted());
    }
}

}  // namespace
