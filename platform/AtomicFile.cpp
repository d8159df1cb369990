// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Abandoned.h"
#include "platform/Leftovers.h"

namespace platform {

namespace {

// What a destination is, found before anything is written.
struct Destination {
    std::filesystem::path target;
    bool exists = false;
    struct stat st = {};
};

std::string Quoted(const std::filesystem::path& path) {
    return path.native();
}

std::string MadeMeanwhileText(const std::filesystem::path& dest) {
    return Quoted(dest) +
           ": another program made this file meanwhile; its file is kept, this one was not written";
}

bool UserMayWrite(const struct stat& st, const std::filesystem::path& path, int& err) {
    if (::access(path.c_str(), W_OK) != 0) {
        err = errno;
        return false;
    }
    // Root passes every access check; a file without a single write bit was still protected by
    // its owner on purpose.
    if (::geteuid() == 0 && (st.st_mode & 0222) == 0) {
        err = EACCES;
        return false;
    }
    return true;
}

// Empty, or why dest cannot be written.
std::string Inspect(const std::filesystem::path& dest, Destination& out) {
    struct stat link;
    if (::lstat(dest.c_str(), &link) != 0) {
        if (errno != ENOENT)
            return SystemErrorText(dest, errno);
        out.target = dest;
        return {};
    }
    out.target = dest;
    if (S_ISLNK(link.st_mode)) {
        struct stat st;
        if (::stat(dest.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return Quoted(dest) + ": the symbolic link points to a file that does not exist";
            return SystemErrorText(dest, errno);
        }
        char resolved[PATH_MAX];
        if (!::realpath(dest.c_str(), resolved))
            return SystemErrorText(dest, errno);
        out.target = resolved;
    }
    if (::stat(out.target.c_str(), &out.st) != 0)
        return SystemErrorText(dest, errno);
    if (!S_ISREG(out.st.st_mode))
        return Quoted(dest) + ": not a regular file";
    out.exists = true;
    int err = 0;
    if (!UserMayWrite(out.st, out.target, err))
        return SystemErrorText(dest, err);
    return {};
}

bool WriteAll(int fd, const uint8_t* data, size_t size, int& err) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A short hidden name, so that a long destination name cannot make it too long, and one that no
// scan for "*.sav" matches.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> serial{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = ".torvelin-" + std::to_string(::getpid()) + "-" + std::to_string(ticks % 1000000000) +
                       "-" + std::to_string(serial++) + ".tmp";
    return target.parent_path() / name;
}

// The process that made a temporary file of ours, from its name; -1 when the name is not one.
pid_t WriterOfTemporary(const std::string& name) {
    const std::string prefix = ".torvelin-", suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // PID-TICKS-SERIAL, digits only.
    int dashes = 0;
    for (char c : middle) {
        if (c == '-')
            ++dashes;
        else if (c < '0' || c > '9')
            return -1;
    }
    const size_t dash = middle.find('-');
    if (dashes != 2 || dash == 0 || dash > 9)
        return -1;
    return static_cast<pid_t>(std::stol(middle.substr(0, dash)));
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Renames from over to, failing with EEXIST when to exists. A file system without the flag gets
// the same through a hard link; one without hard links either, a plain rename.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    if (errno == EEXIST)
        return -1;
    return ::rename(from.c_str(), to.c_str());
}

// A killed write leaves its temporary file for good unless a later one clears it: the first write
// into a folder clears the folder, once a process, so that a job of many files lists it once.
void RemoveAbandonedTemporariesOnce(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec)
        key = folder;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(key).second)
            return;
    }
    RemoveAbandonedTemporaries(folder);
}

}  // namespace

int RemoveAbandonedTemporaries(const std::filesystem::path& folder) {
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t writer = WriterOfTemporary(it->path().filename().string());
        if (writer > 0 && it->is_regular_file(ec) && IsAbandoned(writer, it->path()) &&
            ::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::string SystemErrorText(const std::filesystem::path& path, int err) {
    return Quoted(path) + ": " + std::strerror(err);
}

std::string WhyNotWritable(const std::filesystem::path& path) {
    Destination dest;
    std::string why = Inspect(path, dest);
    if (!why.empty() || dest.exists)
        return why;
    if (::access(FolderOf(dest.target).c_str(), W_OK | X_OK) != 0)
        return SystemErrorText(FolderOf(dest.target), errno);
    return {};
}

std::string WhyFolderNotWritable(const std::filesystem::path& folder) {
    std::string name = (folder / ".torvelin-write-test-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(name.c_str());
    return {};
}

FolderSyncs::~FolderSyncs() {
    std::string ignored;
    SyncAll(ignored);
}

void FolderSyncs::Add(const std::filesystem::path& folder) {
    folders_.insert(folder);
}

bool FolderSyncs::SyncAll(std::string& error) {
    bool ok = true;
    for (const auto& folder : folders_) {
        std::string why;
        if (!SyncFolder(folder, &why) && ok) {
            error = why;
            ok = false;
        }
    }
    folders_.clear();
    return ok;
}

AtomicFile::AtomicFile(const std::filesystem::path& dest, FolderSyncs* syncs, OnExisting onExisting)
    : dest_(dest), syncs_(syncs), onExisting_(onExisting) {
    if (Prepare())
        OpenTemporary();
}

AtomicFile::~AtomicFile() {
    Abandon();
}

bool AtomicFile::Prepare() {
    Destination dest;
    std::string why = Inspect(dest_, dest);
    target_ = dest.target;
    if (!why.empty())
        return Fail(why);
    if (dest.exists && onExisting_ == OnExisting::Keep)
        return Fail(MadeMeanwhileText(dest_));
    exists_ = dest.exists;
    hardLinked_ = dest.exists && dest.st.st_nlink > 1;
    mode_ = dest.st.st_mode & 07777;
    owner_ = dest.st.st_uid;
    group_ = dest.st.st_gid;
    return true;
}

bool AtomicFile::OpenTemporary() {
    RemoveAbandonedTemporariesOnce(FolderOf(target_));
    temp_ = TemporaryBeside(target_);
    // A new file gets the mode the user's umask gives; a rewritten one gets its old mode below,
    // and until then nobody else can read it.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists_ ? 0600 : 0666);
    if (fd_ < 0) {
        int err = errno;
        temp_.clear();
        return Fail(SystemErrorText(err == EACCES || err == EROFS ? FolderOf(target_) : dest_, err));
    }
    leftover_ = Leftover(temp_, LeftoverKind::File);
    if (exists_) {
        if (::fchown(fd_, owner_, group_) != 0) {
            // Not ours to give away: the file stays ours, with the old permissions.
        }
        if (::fchmod(fd_, mode_) != 0)
            return FailErrno(errno);
    }
    return true;
}

bool AtomicFile::Fail(const std::string& why) {
    error_ = why;
    failed_ = true;
    return false;
}

bool AtomicFile::FailErrno(int err) {
    return Fail(SystemErrorText(dest_, err));
}

bool AtomicFile::Write(std::span<const uint8_t> bytes) {
    if (fd_ < 0 || failed_)
        return false;
    int err = 0;
    if (!WriteAll(fd_, bytes.data(), bytes.size(), err)) {
        // What was written of it is of no use, and on a full disk it holds the room the next
        // file of a batch needs.
        FailErrno(err);
        Abandon();
        return false;
    }
    return true;
}

void AtomicFile::StartFlush() {
    if (fd_ >= 0 && !failed_)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool AtomicFile::Flush() {
    if (fd_ < 0 || failed_)
        return false;
    if (!flushed_ && ::fsync(fd_) != 0)
        return FailErrno(errno);
    flushed_ = true;
    return true;
}

bool AtomicFile::Commit() {
    if (fd_ < 0 || failed_) {
        Abandon();
        if (error_.empty())
            error_ = SystemErrorText(dest_, EIO);
        return false;
    }
    if (!Flush()) {
        Abandon();
        return false;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        FailErrno(errno);
        Abandon();
        return false;
    }
    return hardLinked_ ? UpdateInPlace() : ReplaceByRename();
}

bool AtomicFile::ReplaceByRename() {
    // A file that was not there when this one was begun was made since by another program (a
    // second export into the same folder, say): it is never replaced unasked.
    if ((exists_ ? ::rename(temp_.c_str(), target_.c_str()) : RenameNoReplace(temp_, target_)) != 0) {
        if (!exists_ && errno == EEXIST)
            Fail(MadeMeanwhileText(dest_));
        else
            FailErrno(errno);
        Abandon();
        return false;
    }
    temp_.clear();
    leftover_.Forget();
    if (syncs_) {
        syncs_->Add(FolderOf(target_));
        return true;
    }
    std::string why;
    if (!SyncFolder(FolderOf(target_), &why))
        return Fail(why);
    return true;
}

// The other names of the file must see the new content, so it is copied into the file itself;
// the temporary file, complete and flushed, is what a failure here leaves to recover from.
bool AtomicFile::UpdateInPlace() {
    int in = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    int err = 0;
    if (in < 0 || out < 0)
        err = errno;
    off_t total = 0;
    std::vector<uint8_t> buffer(1 << 16);
    while (err == 0) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        if (::lseek(out, total, SEEK_SET) < 0 || !WriteAll(out, buffer.data(), size_t(n), err))
            err = err ? err : errno;
        total += n;
    }
    if (err == 0 && ::ftruncate(out, total) != 0)
        err = errno;
    if (err == 0 && ::fsync(out) != 0)
        err = errno;
    if (out >= 0 && ::close(out) != 0 && err == 0)
        err = errno;
    if (in >= 0)
        ::close(in);
    if (err != 0) {
        if (out < 0) {
            Abandon();
            return FailErrno(err);
        }
        // Keep the temporary file: it is the only whole copy of the new content now.
        Fail(SystemErrorText(dest_, err) + "; the new content is kept in " + temp_.native());
        temp_.clear();
        leftover_.Forget();
        return false;
    }
    Abandon();
    return true;
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    leftover_.Forget();
}

void AtomicFileBatch::FlushTogether() {
    constexpr size_t kFlushers = 16;
    std::atomic<size_t> next{0};
    auto flush = [&] {
        for (size_t i = next++; i < files_.size(); i = next++) files_[i]->Flush();
    };
    std::vector<std::thread> flushers;
    for (size_t i = 1; i < std::min(kFlushers, files_.size()); ++i) flushers.emplace_back(flush);
    flush();
    for (auto& t : flushers) t.join();
}

AtomicFile& AtomicFileBatch::Add(const std::filesystem::path& dest, OnExisting onExisting) {
    files_.push_back(std::make_unique<AtomicFile>(dest, &syncs_, onExisting));
    return *files_.back();
}

bool AtomicFileBatch::Commit(const std::function<void(const AtomicFile&, bool)>& done, std::string& error) {
    // Every file's writeback is under way before any flush waits, and the flushes run side by
    // side, so that the file system joins them into a few journal commits instead of one each.
    for (auto& file : files_) file->StartFlush();
    FlushTogether();
    bool ok = true;
    for (auto& file : files_) {
        bool committed = file->Commit();
        ok = ok && committed;
        done(*file, committed);
    }
    files_.clear();
    if (!syncs_.SyncAll(error))
        ok = false;
    return ok;
}

bool WriteFileAtomically(const std::filesystem::path& dest,
                         std::initializer_list<std::span<const uint8_t>> parts, std::string* error,
                         FolderSyncs* syncs, OnExisting onExisting) {
    AtomicFile file(dest, syncs, onExisting);
    bool ok = file.IsOpen();
    for (auto part : parts) ok = ok && file.Write(part);
    ok = ok && file.Commit();
    if (!ok && error)
        *error = file.Error();
    return ok;
}

bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& dest,
                        std::string& error, FolderSyncs* syncs) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        error = SystemErrorText(source, errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = Quoted(source) + ": not a regular file";
        ::close(in);
        return false;
    }
    AtomicFile out(dest, syncs);
    std::vector<uint8_t> buffer(1 << 16);
    bool ok = out.IsOpen();
    while (ok) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = SystemErrorText(source, errno);
            ::close(in);
            return false;
        }
        if (n == 0)
            break;
        ok = out.Write(std::span<const uint8_t>(buffer.data(), size_t(n)));
    }
    ::close(in);
    ok = ok && out.Commit();
    if (!ok)
        error = out.Error();
    return ok;
}

bool SyncFolder(const std::filesystem::path& folder, std::string* error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = SystemErrorText(folder, errno);
        return false;
    }
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    if (!ok && error)
        *error = SystemErrorText(folder, errno);
    ::close(fd);
    return ok;
}

}  // namespace platform
