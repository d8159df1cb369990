// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileCopy.h"

#include "platform/AtomicFile.h"
#include "platform/Codepage.h"

// Hands the copy to platform::CopyFileAtomically and widens its UTF-8 reason for the caller; on
// success error is left as it was.
bool CopyFileDurably(const std::filesystem::path& source, const std::filesystem::path& dest,
                     std::wstring& error, platform::FolderSyncs* syncs) {
    std::string why;
    if (platform::CopyFileAtomically(source, dest, why, syncs))
        return true;
    error = Utf8ToWide(why);
    return false;
}
