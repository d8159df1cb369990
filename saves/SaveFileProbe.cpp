// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/SaveFileProbe.h"

// Each step feeds the next: size, head, layout, entry. A negative size stops it early, leaving
// Readable() and IsSave() false.
SaveFileProbe::SaveFileProbe(const std::filesystem::path& path) : file_(path) {
    int64_t size = file_.Size();
    if (size < 0)
        return;
    readable_ = true;
    got_ = file_.ReadAt(0, head_);
    layout_ = DetectSaveFormat(Head(), static_cast<uint64_t>(size), path);
    entry_ = EntryFromHead(layout_, Head());
}
