// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bitmap progress bar with counted progress and a busy animation that runs on a thread of its
// own. The thread never touches the widget: it posts its repaints to the GUI thread. The bar
// repaints only when its filled width changes, and asks for the repaint without waiting for it,
// so that thousands of reports cost nothing on the display.
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CSkinProgress : public QWidget {
    Q_OBJECT
public:
    // Position in the parent, fill and empty bitmap ids; the empty bitmap gives the size.
    CSkinProgress(int x, int y, unsigned fillBitmapId, unsigned emptyBitmapId, QWidget* parent = nullptr);
    ~CSkinProgress() override;

    // Moves and sizes the bar to its position; empty, left to right, counted mode.
    void Place();
    // Empty bar now; a running animation ends at its next step.
    void Reset();
    // fraction = value / maximum.
    void SetPercent(unsigned value);
    // Starts the busy animation unless it runs already (then it simply goes on).
    void StartAnimation();
    // At exit: ends the animation and waits for its thread.
    void Terminate();
    // Counted mode with this maximum and the step counter at 0 (the animation thread counts up
    // in this mode).
    void SetCountedMode(unsigned maximum);

    // Filled pixels of a bar w wide at this fraction.
    static int FilledWidth(int w, float fraction);
    // The busy animation's fraction at this step (0.5 ... 5.0).
    static float AnimationFraction(float position, unsigned maximum);

    float Fraction() const { return fraction; }
    int FilledWidth() const { return FilledWidth(width, fraction); }
    bool IsAnimating() const { return animating; }
    bool IsAnimationRunning() const;
    std::thread::id AnimationThreadId() const;
    unsigned Maximum() const { return maximum; }
    bool LeftToRight() const { return leftToRight; }

protected:
    void paintEvent(QPaintEvent* event) override;

    QPixmap fillBitmap;
    QPixmap emptyBitmap;
    int x, y;
    int width = 0, height = 0;
    std::atomic<float> animationPosition{0.0f};
    std::atomic<bool> animating{false};
    std::atomic<unsigned> maximum{100};
    std::atomic<float> fraction{0.0f};
    bool leftToRight = true;
    std::atomic<unsigned> count{0};
    std::thread animationThread;
    bool stopRequested = false;       // guarded by threadMutex
    bool terminateRequested = false;  // guarded by threadMutex

private:
    void AnimationLoop();
    void AnimationStep();
    // From any thread: the new fraction, and a repaint on the GUI thread when it shows differently.
    void ShowFraction(float value);

    mutable std::mutex threadMutex;
    std::condition_variable wake;
    bool threadRunning = false;  // guarded by threadMutex
};
