// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A white, frameless edit box on a skinned dialog's background.
#include <QLineEdit>

#include "platform/Codepage.h"

class QWidget;

QLineEdit* MakeDescriptionEdit(QWidget* parent, int x, int y, int width, int maxLength, const QString& text);

// True, after saying which characters and why, when the text has characters the code page the
// field is written in cannot hold: they would be stored as "?".
bool RefusedAsUnstorable(const QString& text, Codepage codepage);

// True, after saying how long it may be, when the text takes more than maxBytes in the code page:
// in Shift-JIS a Japanese character takes two bytes, so the field's character limit alone lets
// through a text it would cut.
bool RefusedAsTooLong(const QString& text, Codepage codepage, size_t maxBytes);
