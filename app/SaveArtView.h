// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A save's art and details as the browsers show them: its icon as the tree plays it, its banner
// for the tooltip, and the tooltip's lines about the save.
#include <QImage>
#include <QString>

#include "card/CardLayout.h"
#include "card/SaveArt.h"
#include "controls/TreeItemIcon.h"

// Converted saves and the system file carry a made-up icon: they keep the skin's picture.
bool ShowsOwnArt(const CardDirEntry& entry);

// The icon's frames in play order (ping-pong flattened), each with its 60 Hz ticks; no frames
// when the save has no icon.
TreeItemIcon TreeIconOf(const SaveArt& art);
// The banner, 96 x 32 with its alpha; null when the save has none.
QImage BannerImageOf(const SaveArt& art);

// "\r\n"-separated lines: game code and region, date, blocks (when blocks >= 0), permissions.
QString SaveDetailsText(const CardDirEntry& entry, int blocks);
