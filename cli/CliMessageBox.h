// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message box of the command line and the answer it gives to questions.

// The command line's message box: prints the text on stderr and answers a question with
// the answer the command set (No unless it was told --yes), saying which.
void InstallCliMessageBox();
// Sets the answer to the questions that follow, for as long as the object lives.
class ScopedAnswer {
public:
    explicit ScopedAnswer(bool yes);
    ~ScopedAnswer();
    ScopedAnswer(const ScopedAnswer&) = delete;
    ScopedAnswer& operator=(const ScopedAnswer&) = delete;

private:
    int previous_;
};
