// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>

namespace platform {

// An open folder whose entries can be read one by one.
class FolderReader {
public:
    explicit FolderReader(const std::filesystem::path& folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool IsOpen() const { return dir_ != nullptr; }
    // Why the folder could not be opened (errno), 0 when it was.
    int Error() const { return error_; }
    int Fd() const;
    // The next entry's name, in the file system's order ("." and ".." left out); nullptr at the end.
    const char* Next();

private:
    void* dir_ = nullptr;
    int error_ = 0;
};

}  // namespace platform
