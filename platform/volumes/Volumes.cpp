// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/volumes/Volumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/Codepage.h"

namespace fs = std::filesystem;

// Finds mounted removable volumes by combining the mount table, sysfs and the folder of label
// links. ListRemovableVolumes reads the table, drops system places and devices that
// IsRemovableDevice rejects, then adds label and free space to the rest. FindRemovableVolume
// builds that list anew on each call and picks one mount point from it. Failures show up as empty
// or absent values, so an entry that cannot be examined is left out.
fs::path WithoutTrailingSlash(const fs::path& path) {
    fs::path p = path.lexically_normal();
    // A normalized "/media/x/" has an empty filename, and its parent path is "/media/x". The root
    // has no relative part and stays "/".
    if (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p;
}

namespace {

// The mount table escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
                // "\040" becomes 0*64 + 4*8 + 0 = 32, a blank.
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
                // Skips the three digits; the loop's own increment steps past the last of them. A
                // backslash without three octal digits after it is copied as it stands.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// A missing or unreadable file gives an empty string, so the comparisons with "1" and "5" then
// simply fail.
std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The filesystem label tools write "\x20" for a blank and the like in link names.
std::string UnescapeLabel(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            // Both characters were checked as hex digits above, so stoi cannot throw: "\x20" gives
            // 32.
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// Follows links to the real device node, or returns the path unchanged if it cannot be resolved.
fs::path ResolvedDevice(const fs::path& device) {
    std::error_code ec;
    fs::path real = fs::canonical(device, ec);
    return ec ? device : real;
}

// Each link in the label folder is named after a label and points to a device; the name of the
// first link that leads to this device is the label. A missing folder or no matching link gives an
// empty label.
std::wstring VolumeLabel(const fs::path& device, const VolumeSettings& settings) {
    std::error_code ec;
    fs::path wanted = ResolvedDevice(device);
    for (auto it = fs::directory_iterator(settings.labelFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code linkError;
        fs::path target = fs::read_symlink(it->path(), linkError);
        if (linkError)
            continue;
        // A relative link target counts from the folder that holds the link, not from the working
        // directory.
        if (target.is_relative())
            target = settings.labelFolder / target;
        fs::path resolved = fs::weakly_canonical(target, linkError);
        if (linkError)
            resolved = target.lexically_normal();
        // The second test compares the paths as written, which still matches when the links cannot
        // be resolved to the same real path.
        if (resolved == wanted || target.lexically_normal() == device.lexically_normal()) {
            return Utf8ToWide(UnescapeLabel(it->path().filename().string()));
        }
    }
    return {};
}

bool HoldsOne(const fs::path& file) {
    return ReadFirstLine(file) == "1";
}

// Looks for a path component that starts with "usb" or "mmc", such as "usb1", anywhere on the way
// to the device.
bool OnRemovableBus(const fs::path& sysDevice) {
    for (const auto& part : sysDevice) {
        std::string s = part.string();
        if (s.rfind("usb", 0) == 0 || s.rfind("mmc", 0) == 0)
            return true;
    }
    return false;
}

bool IsOptical(const std::string& name, const fs::path& sysDevice) {
    // SCSI peripheral type 5 is a CD/DVD drive.
    return name.rfind("sr", 0) == 0 || ReadFirstLine(sysDevice / "device" / "type") == "5";
}

// The system's own places stay out even when the system runs from a removable disk.
bool IsSystemMountPoint(const fs::path& mountPoint) {
    static const char* const kSystem[] = {"/",    "/boot", "/boot/efi", "/efi", "/usr",
                                          "/var", "/home", "/opt",      "/srv", "/tmp"};
    // Only exact matches count: "/home/" is a system place, "/home/anna/stick" is not.
    fs::path p = WithoutTrailingSlash(mountPoint);
    return std::any_of(std::begin(kSystem), std::end(kSystem), [&](const char* s) { return p == s; });
}

}  // namespace

std::vector<MountEntry> ReadMountTable(const fs::path& table) {
    std::vector<MountEntry> entries;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // Fields are split before unescaping, so an escaped blank in a mount point does not break
        // it in two. Lines with fewer than three fields are skipped.
        if (!(fields >> device >> mountPoint >> type))
            continue;
        entries.push_back({Unescape(device), Unescape(mountPoint), type});
    }
    return entries;
}

bool IsRemovableDevice(const fs::path& device, const VolumeSettings& settings) {
    fs::path resolved = ResolvedDevice(device);
    // Entries such as "tmpfs" or a network share have no node directly under /dev and end here. A
    // link deeper down, such as one in /dev/disk, passes if it resolves to a node there.
    if (resolved.parent_path() != "/dev" && device.parent_path() != "/dev")
        return false;
    std::string name = resolved.filename().string();
    if (name.empty())
        return false;
    std::error_code ec;
    // The class entry is a link; its real path puts a partition's folder inside that of its disk,
    // for example ".../block/sdb/sdb1". That is why the parent is examined below.
    fs::path sysDevice = fs::canonical(settings.sysfsRoot / "class" / "block" / name, ec);
    if (ec)
        return false;
    if (IsOptical(name, sysDevice))
        return false;
    fs::path parent = sysDevice.parent_path();
    if (fs::exists(parent / "partition", ec) || fs::exists(sysDevice / "partition", ec)) {
        if (IsOptical(parent.filename().string(), parent))
            return false;
    }
    // For a partition the "removable" flag is found at the disk, hence the look at the parent. The
    // bus test also admits USB disks that report themselves as fixed.
    return HoldsOne(sysDevice / "removable") || HoldsOne(parent / "removable") || OnRemovableBus(sysDevice);
}

std::optional<uint64_t> FreeSpaceOf(const fs::path& path) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0)
        return std::nullopt;
    // Counts the blocks open to unprivileged users. Widening first keeps the product in 64 bits:
    // 2000000 blocks of 4096 bytes are 8192000000 bytes, more than 32 bits hold.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// Starts from the nearest existing ancestor, so the path itself need not exist yet, and climbs
// while the parent is on the same device. With a stick mounted at "/media/stick",
// "/media/stick/a/b" climbs to "/media/stick" and stops, because "/media" has another device
// number.
fs::path MountPointOf(const fs::path& path) {
    std::error_code ec;
    fs::path at = fs::weakly_canonical(fs::absolute(path, ec), ec);
    struct stat st;
    while (::stat(at.c_str(), &st) != 0 && at.has_relative_path()) at = at.parent_path();
    dev_t device = st.st_dev;
    while (at.has_relative_path()) {
        fs::path up = at.parent_path();
        struct stat upSt;
        if (::stat(up.c_str(), &upSt) != 0 || upSt.st_dev != device)
            break;
        at = up;
    }
    return at;
}

std::vector<VolumeInfo> ListRemovableVolumes(const VolumeSettings& settings) {
    std::vector<MountEntry> mounts = ReadMountTable(settings.mountTable);
    std::vector<VolumeInfo> volumes;
    for (const auto& m : mounts) {
        auto same = [&](const VolumeInfo& v) { return v.mountPoint == m.mountPoint; };
        // A later mount on the same point covers the earlier one, so the earlier entry goes even
        // if the later one is then rejected.
        volumes.erase(std::remove_if(volumes.begin(), volumes.end(), same), volumes.end());
        if (IsSystemMountPoint(m.mountPoint) || !IsRemovableDevice(m.device, settings))
            continue;
        std::optional<uint64_t> free = FreeSpaceOf(m.mountPoint);
        // A volume whose free space cannot be read is left out of the list.
        if (!free)
            continue;
        volumes.push_back({m.mountPoint, VolumeLabel(m.device, settings), m.device, *free});
    }
    return volumes;
}

std::optional<VolumeInfo> FindRemovableVolume(const fs::path& mountPoint, const VolumeSettings& settings) {
    // Both sides are normalized, so "/media/x/" finds a volume listed as "/media/x".
    fs::path wanted = WithoutTrailingSlash(mountPoint);
    for (auto& v : ListRemovableVolumes(settings)) {
        if (WithoutTrailingSlash(v.mountPoint) == wanted)
            return v;
    }
    return std::nullopt;
}
