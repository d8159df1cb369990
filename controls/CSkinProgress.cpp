// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CSkinProgress.h"

#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "controls/SkinWindow.h"

namespace {
constexpr auto kStepInterval = std::chrono::milliseconds(50);
}

CSkinProgress::CSkinProgress(int x, int y, unsigned fillBitmapId, unsigned emptyBitmapId, QWidget* parent)
    : QWidget(parent),
      fillBitmap(LoadSkinBitmap(fillBitmapId)),
      emptyBitmap(LoadSkinBitmap(emptyBitmapId)),
      x(x),
      y(y) {
    const QSize size = emptyBitmap.deviceIndependentSize().toSize();
    width = size.width();
    height = size.height();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(x, y, width, height);
}

CSkinProgress::~CSkinProgress() {
    // The thread uses this object's members, so it must be joined before they are destroyed;
    // destroying a joinable std::thread would end the program.
    Terminate();
}

void CSkinProgress::Place() {
    setGeometry(x, y, width, height);
    fraction = 0.0f;
    leftToRight = true;
    animating = false;
}

void CSkinProgress::Reset() {
    count = 0;
    ShowFraction(0.0f);
    std::lock_guard<std::mutex> lock(threadMutex);
    // Stays set when no thread is running, until StartAnimation clears it.
    stopRequested = true;
    wake.notify_all();
}

void CSkinProgress::SetPercent(unsigned value) {
    // With a maximum of 0 the bar keeps its fraction. Otherwise 30 of 120 gives 0.25.
    if (maximum != 0)
        ShowFraction(static_cast<float>(value) / static_cast<float>(maximum.load()));
}

void CSkinProgress::SetCountedMode(unsigned newMaximum) {
    // A running thread is not stopped: its next step takes the counting branch of AnimationStep.
    animating = false;
    maximum = newMaximum;
    count = 0;
}

void CSkinProgress::StartAnimation() {
    std::lock_guard<std::mutex> lock(threadMutex);
    // Cleared before the running check, so a thread that has not yet seen a Reset simply carries
    // on.
    stopRequested = false;
    if (threadRunning || terminateRequested)
        return;
    maximum = 100;
    SetPercent(100);
    animating = true;
    animationPosition = 0.0f;
    // A thread that has seen its stop request has finished its work; collect it first.
    if (animationThread.joinable())
        animationThread.join();
    // Joining under the mutex cannot deadlock: a thread that has cleared this flag never takes the
    // mutex again.
    threadRunning = true;
    animationThread = std::thread(&CSkinProgress::AnimationLoop, this);
}

void CSkinProgress::Terminate() {
    {
        // The lock is released before the join, because the loop needs the mutex to see the
        // request. Nothing here clears the request, so later StartAnimation calls start no thread.
        std::lock_guard<std::mutex> lock(threadMutex);
        terminateRequested = true;
        wake.notify_all();
    }
    if (animationThread.joinable())
        animationThread.join();
}

bool CSkinProgress::IsAnimationRunning() const {
    std::lock_guard<std::mutex> lock(threadMutex);
    return threadRunning;
}

std::thread::id CSkinProgress::AnimationThreadId() const {
    std::lock_guard<std::mutex> lock(threadMutex);
    return threadRunning ? animationThread.get_id() : std::thread::id();
}

void CSkinProgress::AnimationLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(threadMutex);
            // Decided under the lock, so that a StartAnimation that clears the stop request
            // either keeps this thread going or finds it ended and starts a new one.
            if (stopRequested || terminateRequested) {
                count = 0;
                stopRequested = false;
                threadRunning = false;
                break;
            }
        }
        AnimationStep();
        std::unique_lock<std::mutex> lock(threadMutex);
        // Sleeps up to 50 ms with the mutex released; Reset or Terminate wakes it early.
        wake.wait_for(lock, kStepInterval, [this] { return stopRequested || terminateRequested; });
    }
    // A step may have drawn after Reset emptied the bar, so the thread empties it again as it
    // ends.
    ShowFraction(0.0f);
}

void CSkinProgress::AnimationStep() {
    if (animating) {
        // Runs 0.5, 1.0 up to 5.0, then restarts: ten steps a sweep. With a maximum of 100 the
        // fractions go from 0.1 to 1.0.
        float position = std::min(animationPosition + 0.5f, 5.0f);
        ShowFraction(AnimationFraction(position, maximum));
        if (position == 5.0f)
            position = 0.0f;
        animationPosition = position;
    } else {
        const unsigned counted = ++count;
        if (maximum != 0)
            ShowFraction(static_cast<float>(counted) / static_cast<float>(maximum.load()));
    }
}

float CSkinProgress::AnimationFraction(float position, unsigned maximum) {
    if (maximum == 0)
        return 0.0f;
    // position x 0.2 x 100, exact for the half steps the animation takes.
    const int percent = static_cast<int>(position * 20.0f);
    return static_cast<float>(percent) / static_cast<float>(maximum);
}

int CSkinProgress::FilledWidth(int w, float fraction) {
    if (fraction == 0.0f)
        return 0;
    if (fraction == 1.0f)
        return w;
    // Keeps 5 pixels for each end: at w = 200, 0.5 gives 190 * 0.5 + 5 = 100. Exactly 0 and 1 are
    // handled above, since the formula would give 5 and 195.
    const int filled = static_cast<int>(static_cast<float>(w - 10) * fraction + 5.0f);
    // A fraction outside 0..1 (a count past its maximum) never paints outside the bar.
    return std::clamp(filled, 0, w);
}

void CSkinProgress::ShowFraction(float value) {
    const float before = fraction.exchange(value);
    // At a width of 200, going from 0.500 to 0.501 stays at 100 pixels, so no repaint is
    // requested.
    if (FilledWidth(width, before) == FilledWidth(width, value))
        return;
    // A repaint is only asked for, never waited on: reports come faster than the display.
    if (QThread::currentThread() == thread()) {
        update();
    } else {
        // QWidget::update may only run on the GUI thread, so the call is queued to its event loop.
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    }
}

void CSkinProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int f = FilledWidth();
    // The fill and empty parts meet at f and together cover the full width, as WA_OpaquePaintEvent
    // requires.
    const int fillLeft = leftToRight ? 0 : width - f;
    const int emptyLeft = leftToRight ? f : 0;
    const qreal fillRatio = fillBitmap.devicePixelRatio();
    const qreal emptyRatio = emptyBitmap.devicePixelRatio();
    if (f > 0) {
        const QRectF target(fillLeft, 0, f, height);
        // Source rectangles are in bitmap pixels: at a ratio of 2, 100 filled pixels take 200 from
        // the bitmap.
        painter.drawPixmap(target, fillBitmap,
                           QRectF(fillLeft * fillRatio, 0, f * fillRatio, height * fillRatio));
    }
    if (f < width) {
        const QRectF target(emptyLeft, 0, width - f, height);
        painter.drawPixmap(target, emptyBitmap,
                           QRectF(emptyLeft * emptyRatio, 0, (width - f) * emptyRatio, height * emptyRatio));
    }
}
