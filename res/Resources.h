// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paths of the skin's resources inside the Qt resource system.
#include <QString>

// ":/bitmaps/<name>.png" for a bitmap named by id ("148") or by name ("EXITU").
QString BitmapResourcePath(const QString& name, bool highDensity = false);
QString BitmapResourcePath(unsigned id, bool highDensity = false);
// ":/icons/<id>.png"
QString IconResourcePath(unsigned id);

class QIcon;
// Icon 195 (window) or 159 (tray) with every size the skin renders, so that the desktop picks a
// sharp one.
QIcon LoadAppIcon(unsigned id);
