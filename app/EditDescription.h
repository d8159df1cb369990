// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Change Description" of a PC save: its texts in one of the two dialogs, written straight back
// into its ".sav" file (replaced as a whole, never half-written).
class QWidget;
class SaveNode;

// The whole command: a converted save (entry beginning "D3GC69") gets the four-text dialog,
// any other save the save-name dialog.
void EditDescription(SaveNode& save, QWidget* parent = nullptr);
void EditConvertedDescription(SaveNode& save, QWidget* parent = nullptr);
