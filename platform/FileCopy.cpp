#include "platform/FileCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Codepage.h"

namespace {
// Flushes a file or folder to its medium; a removable drive may be pulled right after a copy.
std::error_code FlushToMedium(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::system_category()};
    std::error_code ec;
    if (::fsync(fd) != 0 && errno != EINVAL)
        ec = {errno, std::system_category()};
    ::close(fd);
    return ec;
}
}  // namespace

bool CopyFileDurably(const std::filesystem::path& source, const std::filesystem::path& dest,
                     std::wstring& error) {
    std::filesystem::path temp = dest;
    temp += ".part" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec)
        ec = FlushToMedium(temp);
    if (!ec)
        std::filesystem::rename(temp, dest, ec);
    if (!ec) {
        // The new name is durable only once the folder is.
        FlushToMedium(dest.parent_path());
        return true;
    }
    error = Utf8ToWide(ec.message());
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return false;
}
