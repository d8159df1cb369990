// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliMessageBox.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/CliSupport.h"
#include "platform/Codepage.h"
#include "platform/MessageBox.h"

namespace {
int g_answer = IDNO;
}

void InstallCliMessageBox() {
    SetMessageBoxHandler([](const std::wstring& text, unsigned type) -> int {
        // A question may name saves of a damaged card, whose names are any bytes: those are shown
        // escaped, while the texts' own line breaks ("\n", "\r\n" or "\n\r") stay line breaks.
        const std::string utf8 = WideToUtf8(text);
        for (size_t from = 0, to = 0; from <= utf8.size(); from = to + 1) {
            to = std::min(utf8.find('\n', from), utf8.size());
            size_t end = to;
            if (end > from && utf8[end - 1] == '\r')
                --end;
            std::fprintf(stderr, "%s\n", TerminalText(utf8.substr(from, end - from)).c_str());
            if (to + 1 < utf8.size() && utf8[to + 1] == '\r')
                ++to;
        }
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
