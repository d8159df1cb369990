// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's own messages. Browsers and worker threads send them with SendToMainWindow,
// which runs the main window's handler on the GUI thread; a sender on another thread waits for
// the handler to finish, as a synchronous send does.
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>

enum : int {
    WM_APP_BUSY_BEGIN = 0x8003,
    WM_APP_WORK_END = 0x8005,
    WM_APP_READER_PRESENT = 0x8010,
    WM_APP_READER_ABSENT = 0x8011,
    WM_APP_PROGRESS_BEGIN = 0x8013,
    WM_APP_PROGRESS = 0x8014,
    WM_APP_CARD_ENABLE = 0x8015,
    WM_TRAY_NOTIFY = 0x0464,
};

enum : int { SIDE_PC = 0, SIDE_CARD = 1 };
// WM_APP_WORK_END's wParam: how the job ended.
enum : uintptr_t { kJobSucceeded = 0, kJobFailed = 1 };

// One message: its number is the event type.
class CAppMessage : public QEvent {
public:
    CAppMessage(int message, uintptr_t wParam = 0, intptr_t lParam = 0)
        : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), lParam(lParam) {}

    int Message() const { return static_cast<int>(type()); }
    static bool IsAppMessage(const QEvent* event);

    uintptr_t wParam;
    intptr_t lParam;
    // What the handler returned; 0 when no handler ran.
    intptr_t result = 0;
};

// The window that receives the messages; null for none (messages are then dropped).
void SetMainWindowTarget(QObject* window);
QObject* MainWindowTarget();

// Runs the target's handler for the message on the GUI thread and returns its result. From the GUI
// thread the handler runs at once; from any other thread the caller waits for it. 0 when there is
// no target or the messages were abandoned.
intptr_t SendToMainWindow(int message, uintptr_t wParam = 0, intptr_t lParam = 0);

// A job's progress on one side, sent as WM_APP_PROGRESS only when the percentage differs from the
// last one sent for that side since its WM_APP_PROGRESS_BEGIN, WM_APP_BUSY_BEGIN or
// WM_APP_WORK_END: a read reports thousands of chunks, and each send waits for the GUI thread.
void SendProgress(int side, int percent);

// The same for a percentage reported per chunk of a card read or write: within a frame of the
// last one sent only 100 goes, since the bar cannot show more and each send waits on the window;
// a percentage that repeats the last one reported goes with the next that differs. The first
// report after the bar starts over always goes. A read that will end within a wake-up's time
// wakes the GUI thread ahead of its last report, so that the report finds it awake.
void SendChunkProgress(int side, int percent);

// Runs work on the GUI thread and waits for it: at once from the GUI thread, otherwise the caller
// blocks until the GUI thread has run it. False when the work did not run (no application, or
// abandoned at exit). Workers use it for everything that touches a widget.
bool RunOnGuiThread(const std::function<void()>& work);
// From the GUI thread, just after waking a worker: the GUI thread waits awake a moment for the
// worker's first message when it is next in its event loop, instead of sleeping until woken.
void ExpectSenderSoon();
// The same for a sender's last piece of work (a job's end): the GUI thread goes back to its event
// loop after it instead of waiting awake a moment for the sender's next message.
bool RunLastOnGuiThread(const std::function<void()>& work);
// How many senders on other threads have handed work to the GUI thread and wait for it now.
int WaitingSenders();

// At exit, before joining worker threads: every sender still waiting, and every later one, returns (work not
// run) at once, so that no worker keeps the program from ending. Undone by RestoreMainWindowMessages.
void AbandonMainWindowMessages();
void RestoreMainWindowMessages();
