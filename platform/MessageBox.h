// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every message and question of the system goes through AppMessageBox. The program installs a
// handler that shows the skinned box on the GUI thread; the command line prints to stderr; tests
// record and answer.
#include <functional>
#include <string>

// The buttons, and which of them is highlighted and answers Enter: the first (the default) or the
// second. A question that destroys asks for MB_YESNO | MB_DEFBUTTON2, so that Enter answers No.
enum : unsigned {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_YESNO = 4,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFMASK = 0xF00
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxHandler = std::function<int(const std::wstring& text, unsigned type)>;

int AppMessageBox(const std::wstring& text, unsigned type = MB_OK);

// How many messages and questions AppMessageBox has shown so far in this process: a drag whose
// preparation showed one has lost its mouse button to the box.
unsigned MessageBoxesShown();

// Installs a handler for the whole process and returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The default: prints the text to stderr; a question is answered No, the safe answer.
int StderrMessageBox(const std::wstring& text, unsigned type);

// The buttons a type asks for (MB_OK, MB_OKCANCEL, MB_YESNO or another value for an OK box),
// without the default-button bits. Handlers compare this, not the type, with MB_YESNO.
unsigned MessageBoxButtons(unsigned type);

// The answer a box gives when it is closed without a button (Escape, closing): No, Cancel or OK.
int MessageBoxKeyAnswer(unsigned type);
