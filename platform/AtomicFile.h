// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the program writes a whole file. The new content goes to a temporary file beside
// the destination, is flushed to the medium and renamed over the destination, and the folder is
// flushed so the new name survives a crash: a reader sees the old file or the new one, never half.
// What the user set up around the file is kept: its mode, its symbolic link (written through to
// the target), its hard links (updated in place once the new content is complete and flushed).
// A file the user cannot write is refused before anything is written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/Leftovers.h"

namespace platform {

// Folders whose flush is put off until several files in them are written, so that a job that
// writes many files flushes each folder once. Flushes what is left when it goes.
class FolderSyncs {
public:
    FolderSyncs() = default;
    ~FolderSyncs();
    FolderSyncs(const FolderSyncs&) = delete;
    FolderSyncs& operator=(const FolderSyncs&) = delete;

    void Add(const std::filesystem::path& folder);
    // Flushes every folder added since the last call; false with the first failure in error
    // ("FOLDER: system text").
    bool SyncAll(std::string& error);

private:
    std::set<std::filesystem::path> folders_;
};

// What a write does with a destination that exists when it begins: replaces it (the user said
// so, or the file is the program's own), or keeps it, as a file another program made since the
// caller found the name free and so asked nothing.
enum class OnExisting { Replace, Keep };

class AtomicFile {
public:
    // Checks the destination and opens the temporary file. With syncs, the folder's flush after
    // the rename is left to it; without, Commit flushes the folder itself.
    explicit AtomicFile(const std::filesystem::path& dest, FolderSyncs* syncs = nullptr,
                        OnExisting onExisting = OnExisting::Replace);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the destination was refused or the temporary file could not be made: Error().
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(std::span<const uint8_t> bytes);
    // Starts writing the content to the medium without waiting; see AtomicFileBatch.
    void StartFlush();
    // Flushes the content to the medium now, so that Commit only renames.
    bool Flush();
    // Makes the written content the destination's. Dropped without Commit, or on any failure,
    // the destination keeps what it held and no temporary file is left.
    bool Commit();
    // Why the last step failed, naming the file: "NAME: No space left on device".
    const std::string& Error() const { return error_; }
    // The file the content goes to: the destination, or the target of its symbolic link.
    const std::filesystem::path& Target() const { return target_; }

private:
    bool Prepare();
    bool OpenTemporary();
    bool Fail(const std::string& why);
    bool FailErrno(int err);
    bool ReplaceByRename();
    bool UpdateInPlace();
    void Abandon();

    std::filesystem::path dest_;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    FolderSyncs* syncs_;
    OnExisting onExisting_;
    std::string error_;
    int fd_ = -1;
    Leftover leftover_;
    bool failed_ = false;
    bool exists_ = false;
    bool hardLinked_ = false;
    bool flushed_ = false;
    unsigned mode_ = 0;
    unsigned owner_ = 0;
    unsigned group_ = 0;
};

// Several files written as one job. Each is complete and flushed before it replaces its
// destination, as with AtomicFile alone, but the files' data go to the medium together (one
// journal commit for all rather than one each) before any rename, and each folder is flushed once.
class AtomicFileBatch {
public:
    AtomicFileBatch() = default;
    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

    // The temporary file for dest, to write and check like an AtomicFile; valid until Commit.
    AtomicFile& Add(const std::filesystem::path& dest, OnExisting onExisting = OnExisting::Replace);
    size_t Size() const { return files_.size(); }
    // Flushes every file, renames each over its destination and flushes the folders; done(file,
    // ok) is told each file's outcome in the order of Add. False when any file or folder failed;
    // a folder's failure is in error.
    bool Commit(const std::function<void(const AtomicFile&, bool)>& done, std::string& error);

private:
    void FlushTogether();

    std::vector<std::unique_ptr<AtomicFile>> files_;
    FolderSyncs syncs_;
};

// Writes the parts in order through an AtomicFile; false (error set, when given) on any failure.
bool WriteFileAtomically(const std::filesystem::path& dest,
                         std::initializer_list<std::span<const uint8_t>> parts, std::string* error = nullptr,
                         FolderSyncs* syncs = nullptr, OnExisting onExisting = OnExisting::Replace);

// Copies source to dest through an AtomicFile, reading it in pieces; false with error set when
// either side fails ("NAME: system text" names the side that did).
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& dest,
                        std::string& error, FolderSyncs* syncs = nullptr);

// Flushes a folder's entries to the medium so that a rename or unlink in it survives a crash.
bool SyncFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// Why a file the program means to change cannot be written, or empty when it can: a missing
// file in a folder the user can write, or a writable regular file (through its links).
std::string WhyNotWritable(const std::filesystem::path& path);

// Why no file can be made in folder, or empty when one can: tried by making one and removing it
// again, so that a read-only mount, permissions and root's rights all count as they will later.
// The system's text, for example "Permission denied" or "Read-only file system".
std::string WhyFolderNotWritable(const std::filesystem::path& folder);

// Removes the temporary files a write left in folder when its program was killed before it could
// clean up: those of a process that is gone, untouched for a quarter of an hour. A write still
// under way, of this program or another, is never touched. The number removed.
int RemoveAbandonedTemporaries(const std::filesystem::path& folder);

// "NAME: system text" for errno err.
std::string SystemErrorText(const std::filesystem::path& path, int err);

}  // namespace platform
