// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file copy that survives a crash or a pulled drive: written beside the destination, flushed
// to the medium, renamed over the destination, and the folder flushed after it.
#include <filesystem>
#include <string>

namespace platform {
class FolderSyncs;
}

// Copies source to dest through platform::AtomicFile, so that a failed copy leaves no half file.
// False with the failing file's name and the system's error text in error when any step fails;
// dest is then unchanged and no temporary file is left behind.
// With syncs, the folder's flush is left to it, so that a job copying many files flushes it once.
bool CopyFileDurably(const std::filesystem::path& source, const std::filesystem::path& dest,
                     std::wstring& error, platform::FolderSyncs* syncs = nullptr);
