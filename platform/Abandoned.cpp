// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Abandoned.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace platform {

namespace {

// Long enough that no write of a whole card, even to a slow drive, is still under way.
constexpr auto kAbandonedAfter = std::chrono::minutes(15);

bool ProcessIsGone(pid_t pid) {
    // A process of that number still running, or one we may not ask about, may be the writer.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The newest change of path and, for a folder, of anything in it; false when it cannot be read.
bool LastChange(const std::filesystem::path& path, std::filesystem::file_time_type& newest) {
    std::error_code ec;
    newest = std::filesystem::last_write_time(path, ec);
    if (ec)
        return false;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return true;
    for (std::filesystem::recursive_directory_iterator it(path, ec), end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const auto when = it->symlink_status(ec).type() == std::filesystem::file_type::symlink
                              ? newest
                              : std::filesystem::last_write_time(it->path(), ec);
        if (ec)
            return false;
        newest = std::max(newest, when);
    }
    return !ec;
}

// The process in a scratch folder's name PREFIX-PID-XXXXXX; -1 when the name is not one.
pid_t MakerOfScratchFolder(const std::string& name, const std::string& prefix) {
    const std::string start = prefix + "-";
    if (name.compare(0, start.size(), start) != 0)
        return -1;
    const size_t dash = name.find('-', start.size());
    if (dash == std::string::npos || dash == start.size() || dash - start.size() > 9 ||
        name.size() - dash != 7)
        return -1;
    for (size_t i = start.size(); i < dash; ++i)
        if (name[i] < '0' || name[i] > '9')
            return -1;
    return static_cast<pid_t>(std::stol(name.substr(start.size(), dash - start.size())));
}

}  // namespace

bool IsAbandoned(pid_t writer, const std::filesystem::path& path) {
    if (writer <= 0 || writer == ::getpid() || !ProcessIsGone(writer))
        return false;
    std::filesystem::file_time_type newest;
    return LastChange(path, newest) &&
           std::filesystem::file_time_type::clock::now() - newest > kAbandonedAfter;
}

int RemoveAbandonedScratchFolders(const std::filesystem::path& parent, const std::string& prefix) {
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t maker = MakerOfScratchFolder(it->path().filename().string(), prefix);
        struct stat st;
        // Only our own real folders: the parent may be shared with other users.
        if (maker <= 0 || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        std::error_code removeError;
        if (IsAbandoned(maker, it->path()) && std::filesystem::remove_all(it->path(), removeError) > 0 &&
            !removeError)
            ++removed;
    }
    return removed;
}

std::filesystem::path MakeScratchFolder(const std::filesystem::path& parent, const std::string& prefix) {
    RemoveAbandonedScratchFolders(parent, prefix);
    std::string pattern = (parent / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

}  // namespace platform
