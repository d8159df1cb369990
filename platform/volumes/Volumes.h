// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mounted filesystems of removable media, read from a mount table and sysfs. The locations are
// settings so that a fake table and tree can stand in for the system's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct VolumeSettings {
    std::filesystem::path mountTable = "/proc/self/mounts";
    std::filesystem::path sysfsRoot = "/sys";
    // Symbolic links named by filesystem label, pointing at the block device.
    std::filesystem::path labelFolder = "/dev/disk/by-label";
};

struct VolumeInfo {
    std::filesystem::path mountPoint;
    // The filesystem's label; empty when it has none.
    std::wstring volumeName;
    std::filesystem::path device;
    uint64_t freeBytes = 0;
};

struct MountEntry {
    std::filesystem::path device;
    std::filesystem::path mountPoint;
    std::string type;
};

// Every line of the mount table, in its order; unreadable table gives an empty list.
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& table);

// Whether a block device (for example /dev/sdb1) is removable media: the device or its parent
// reports removable, or it sits on the USB or MMC bus. Optical drives never qualify.
bool IsRemovableDevice(const std::filesystem::path& device, const VolumeSettings& settings);

// The removable volumes mounted now, in mount-table order, one per mount point (the last mount on
// a mount point wins). A volume whose free space cannot be read is left out.
std::vector<VolumeInfo> ListRemovableVolumes(const VolumeSettings& settings = {});

// The removable volume mounted at mountPoint, or none when nothing removable is mounted there.
std::optional<VolumeInfo> FindRemovableVolume(const std::filesystem::path& mountPoint,
                                              const VolumeSettings& settings = {});

// Free bytes available to this user on the filesystem holding path; none when the query fails.
std::optional<uint64_t> FreeSpaceOf(const std::filesystem::path& path);

// "/media/a/" and "/media/a" name the same mount point.
std::filesystem::path WithoutTrailingSlash(const std::filesystem::path& path);

// The mount point of the filesystem that holds path (path need not be a mount point itself).
std::filesystem::path MountPointOf(const std::filesystem::path& path);
