// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SignalNote.h"

#include <unistd.h>

#include <atomic>

namespace platform {

namespace {
// Read by a signal handler: the note's text stays put while it is held.
std::atomic<const char*> g_text{nullptr};
std::atomic<size_t> g_length{0};
std::atomic<const SignalNote*> g_held{nullptr};
}  // namespace

SignalNote::SignalNote(std::string text) : text_(std::move(text)), previous_(g_held.load()) {
    // The text is null while the length changes, so a signal arriving in between prints nothing
    // rather than old text with a new length.
    g_text = nullptr;
    g_length = text_.size();
    g_text = text_.c_str();
    g_held = this;
}

SignalNote::~SignalNote() {
    g_text = nullptr;
    // Hands the globals back to the older note, so notes must be destroyed in the reverse order of
    // their making.
    g_held = previous_;
    if (previous_) {
        g_length = previous_->text_.size();
        g_text = previous_->text_.c_str();
    }
}

void PrintSignalNote() {
    const char* text = g_text.load();
    if (!text)
        return;
    size_t left = g_length.load();
    // write may take only part of the text; the rest follows.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace platform
