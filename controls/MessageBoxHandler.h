// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's AppMessageBox handler: every message and question is shown in CMessageBox on the
// GUI thread. A worker thread that asks waits for the user's answer while the GUI keeps running.
#include <string>

// Shows the box and returns its answer (1, 2, 6 or 7); 0 when no box can be shown (no
// application object).
int ShowSkinnedMessageBox(const std::wstring& text, unsigned type);

// Routes AppMessageBox to ShowSkinnedMessageBox for the whole process.
void InstallSkinnedMessageBox();

// At exit, before joining worker threads: every question still waiting for the GUI thread, and
// every later one, is answered at once with the box's key answer (No for a question), so that no
// worker blocks the program's end.
void AbandonPendingMessageBoxes();
