// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/Codepage.h"

namespace {
// Routes message boxes to one replaceable handler and counts them. AppMessageBox copies the
// handler under the mutex but calls it after unlocking, so a handler may itself show a box or
// install another without deadlock. StderrMessageBox, the handler in place at first, prints the
// text and picks its answer from the button set.
std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}
MessageBoxHandler& Handler() {
    static MessageBoxHandler h = StderrMessageBox;
    return h;
}
std::atomic<unsigned> g_shown{0};
}  // namespace

unsigned MessageBoxesShown() {
    return g_shown.load();
}

int AppMessageBox(const std::wstring& text, unsigned type) {
    MessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        h = Handler();
    }
    ++g_shown;
    // An empty handler gives 0, though the box has been counted.
    return h ? h(text, type) : 0;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    MessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

unsigned MessageBoxButtons(unsigned type) {
    return type & ~static_cast<unsigned>(MB_DEFMASK);
}

// Default-button bits are masked off first, so an MB_YESNO box gives IDNO whichever button is
// preselected.
int MessageBoxKeyAnswer(unsigned type) {
    switch (MessageBoxButtons(type)) {
        case MB_OKCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

int StderrMessageBox(const std::wstring& text, unsigned type) {
    std::string line = WideToUtf8(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    return MessageBoxKeyAnswer(type);
}
