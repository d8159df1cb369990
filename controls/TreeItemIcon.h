// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An item's own picture for CSkinTreeCtrl::SetItemIcon: one still image, or the frames of an
// animation in the order they play (ping-pong and repeats already flattened by the caller), each
// shown for its number of 60 Hz ticks. A frame may be a null image: nothing is drawn while it shows.
#include <QImage>
#include <vector>

struct TreeItemIcon {
    std::vector<QImage> frames;
    // One entry per frame; ignored for a single frame. A frame of 0 ticks is skipped.
    std::vector<int> ticks;
};
