// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliMessageBox.h"

#include <cstdio>
#include <string>

#include "platform/Codepage.h"
#include "platform/MessageBox.h"

namespace {
int g_answer = IDNO;
}

void InstallCliMessageBox() {
    SetMessageBoxHandler([](const std::wstring& text, unsigned type) -> int {
        std::fprintf(stderr, "%s\n", WideToUtf8(text).c_str());
        if (MessageBoxButtons(type) != MB_YESNO)
            return IDOK;
        std::fprintf(stderr, "%s\n", g_answer == IDYES ? "-> Yes" : "-> No");
        return g_answer;
    });
}

ScopedAnswer::ScopedAnswer(bool yes) : previous_(g_answer) {
    g_answer = yes ? IDYES : IDNO;
}
ScopedAnswer::~ScopedAnswer() {
    g_answer = previous_;
}
