// SPDX-License-Identifier: GPL-3.0-or-later
// AppMessageBox through the skinned box: on the GUI thread, from a worker that waits for the
// answer, and the give-up at exit that keeps a waiting worker from blocking the program's end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "controls/MessageBoxHandler.h"
#include "platform/MessageBox.h"

namespace {
CMessageBox* VisibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<CMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

class SkinnedHandler : public ::testing::Test {
protected:
    void SetUp() override {
        previous = SetMessageBoxHandler(nullptr);
        InstallSkinnedMessageBox();
    }
    void TearDown() override { SetMessageBoxHandler(std::move(previous)); }

    // Answers the next box that opens by clicking the chosen button, and notes its text.
    void AnswerNextBox(CHoverButton* (CMessageBox::*button)() const) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button] {
            if (CMessageBox* box = VisibleBox()) {
                seenText = box->Text();
                seenOnGuiThread = QThread::currentThread() == qApp->thread();
                timer->deleteLater();
                QTest::mouseClick((box->*button)(), Qt::LeftButton);
            }
        });
        timer->start(5);
    }

    MessageBoxHandler previous;
    QString seenText;
    bool seenOnGuiThread = false;
};
}  // namespace

TEST_F(SkinnedHandler, GuiThreadRequestShowsTheBox) {
    AnswerNextBox(&CMessageBox::NoButton);
    EXPECT_EQ(AppMessageBox(L"Delete 2 saves from the card?", MB_YESNO), IDNO);
    EXPECT_EQ(seenText, QStringLiteral("Delete 2 saves from the card?"));
}

TEST_F(SkinnedHandler, WorkerRequestIsShownOnTheGuiThreadAndWaitsForTheAnswer) {
    AnswerNextBox(&CMessageBox::YesButton);
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = AppMessageBox(L"Replace the save on the card?", MB_YESNO); });
    // The worker blocks until the box on the GUI thread is answered.
    QTRY_VERIFY_WITH_TIMEOUT(answer != -1, 10000);
    worker.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(seenOnGuiThread);
    EXPECT_EQ(seenText, QStringLiteral("Replace the save on the card?"));
}

TEST_F(SkinnedHandler, AbandonAnswersAWaitingWorkerWithTheSafeAnswer) {
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = AppMessageBox(L"Overwrite?", MB_YESNO); });
    // The GUI thread is busy (as when it joins workers at exit) and never shows the box.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AbandonPendingMessageBoxes();
    worker.join();
    EXPECT_EQ(answer, IDNO);
    // Once abandoned, later questions are answered at once as well.
    std::thread late([&] { answer = AppMessageBox(L"Again?", MB_YESNO); });
    late.join();
    EXPECT_EQ(answer, IDNO);
    // A question queued before the abandon is never shown after the handler is installed again.
    InstallSkinnedMessageBox();
    QTest::qWait(20);
    EXPECT_EQ(VisibleBox(), nullptr);
}
