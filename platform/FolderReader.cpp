// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderReader.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

namespace platform {

// Wraps a directory stream that Next walks once, from start to end. After a failed open Next
// returns nullptr at once, as for an empty folder, so IsOpen or Error must be asked to tell the
// two apart.
FolderReader::FolderReader(const std::filesystem::path& folder) {
    dir_ = ::opendir(folder.c_str());
    if (!dir_)
        error_ = errno;
}

FolderReader::~FolderReader() {
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
}

int FolderReader::Fd() const {
    return dir_ ? ::dirfd(static_cast<DIR*>(dir_)) : -1;
}

const char* FolderReader::Next() {
    if (!dir_)
        return nullptr;
    while (dirent* entry = ::readdir(static_cast<DIR*>(dir_))) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return entry->d_name;
    }
    return nullptr;
}

}  // namespace platform
