// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A white, frameless edit box on a skinned dialog's background.
#include <QLineEdit>

class QWidget;

QLineEdit* MakeDescriptionEdit(QWidget* parent, int x, int y, int width, int maxLength, const QString& text);
