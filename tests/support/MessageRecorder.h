// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records every message box of a test and answers questions from a script.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

// Takes over the message box handler while it lives and puts the earlier one back at its end, so
// nested recorders must be destroyed in reverse order. The handler stores each box and returns a
// button at once; the test reads the stored messages afterwards. One mutex guards the messages and
// the queued answers.
class MessageRecorder {
public:
    struct Message {
        std::wstring text;
        unsigned type;
    };

    MessageRecorder() {
        previous_ = SetMessageBoxHandler([this](const std::wstring& text, unsigned type) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back({text, type});
            // Only a yes/no box uses up an answer: after Answer({IDYES}), an OK box still returns
            // IDOK and the next question gets IDYES.
            if (MessageBoxButtons(type) == MB_YESNO && !answers_.empty()) {
                int a = answers_.front();
                answers_.pop_front();
                return a;
            }
            return MessageBoxButtons(type) == MB_YESNO ? defaultAnswer_ : IDOK;
        });
    }
    ~MessageRecorder() { SetMessageBoxHandler(std::move(previous_)); }
    // The installed handler captures this object's address, so the recorder must stay put.
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Answers for the next questions, in order; after them every question gets defaultAnswer.
    void Answer(std::initializer_list<int> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.insert(answers_.end(), answers);
    }
    void SetDefaultAnswer(int answer) { defaultAnswer_ = answer; }

    std::vector<Message> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<std::wstring> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::wstring> out;
        for (const auto& m : messages_) out.push_back(m.text);
        return out;
    }
    // Queued answers and the default answer stay in force.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::deque<int> answers_;
    int defaultAnswer_ = IDNO;
    MessageBoxHandler previous_;
};
