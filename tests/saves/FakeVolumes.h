// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fake mount table, sysfs tree and label folder in a temporary folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/volumes/Volumes.h"
#include "tests/saves/SaveFileBytes.h"
#include "tests/support/TempFolder.h"

// Builds real files, folders and symbolic links, and Settings() hands out the paths that lead a
// volume scan to them. AddDisk and Label only add to the sysfs tree and the label folder, while
// Mount, Unmount and AddRawLine edit the lines kept in memory and then rewrite the mount table
// from them. The two sides are not checked against each other, so a test can mount a device that
// has no disk entry, or add a disk that is never mounted.
class FakeVolumes {
public:
    enum class Bus { Usb, Mmc, Pci };

    FakeVolumes() {
        settings_.mountTable = dir_ / "mounts";
        settings_.sysfsRoot = dir_ / "sys";
        settings_.labelFolder = dir_ / "by-label";
        std::filesystem::create_directories(settings_.sysfsRoot / "class" / "block");
        std::filesystem::create_directories(settings_.labelFolder);
        WriteTable();
    }

    const VolumeSettings& Settings() const { return settings_; }
    std::filesystem::path Root() const { return dir_.Path(); }

    // A disk with one partition, <disk>1, on the given bus.
    void AddDisk(const std::string& disk, Bus bus, bool removable, const std::string& type = "0") {
        // The bus shows only in this device path, which is reached by resolving the links made
        // under class/block.
        std::string busPath = bus == Bus::Usb
                                  ? "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0"
                              : bus == Bus::Mmc ? "platform/soc/mmc_host/mmc0/mmc0:0001"
                                                : "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
        auto diskDir = settings_.sysfsRoot / "devices" / busPath / "block" / disk;
        // The partition's folder lies inside the disk's, so the parent of a resolved sdb1 link is
        // sdb, which holds "removable" and "device/type".
        std::filesystem::create_directories(diskDir / (disk + "1"));
        std::filesystem::create_directories(diskDir / "device");
        Put(diskDir / "removable", removable ? "1\n" : "0\n");
        Put(diskDir / "device" / "type", type + "\n");
        Put(diskDir / (disk + "1") / "partition", "1\n");
        auto links = settings_.sysfsRoot / "class" / "block";
        // Throws if the link exists, so a disk name can be added only once.
        std::filesystem::create_symlink(diskDir, links / disk);
        std::filesystem::create_symlink(diskDir / (disk + "1"), links / (disk + "1"));
    }

    void Label(const std::string& linkName, const std::string& device) {
        std::filesystem::create_symlink(device, settings_.labelFolder / linkName);
    }

    // Mounts device on a new folder under the fake root; returns the mount point.
    std::filesystem::path Mount(const std::string& device, const std::string& name,
                                const std::string& type = "vfat") {
        auto point = dir_ / "media" / name;
        std::filesystem::create_directories(point);
        lines_.push_back(device + " " + Escaped(point.string()) + " " + type + " rw,nosuid 0 0");
        WriteTable();
        return point;
    }

    void Unmount(const std::filesystem::path& point) {
        // The spaces on both sides make the whole field match: unmounting media/A leaves media/AB
        // mounted. Every line with this mount point goes, raw ones too, but the folder stays.
        std::string key = " " + Escaped(point.string()) + " ";
        std::erase_if(lines_, [&](const std::string& l) { return l.find(key) != std::string::npos; });
        WriteTable();
    }

    void AddRawLine(const std::string& line) {
        lines_.push_back(line);
        WriteTable();
    }

private:
    static std::string Escaped(const std::string& s) {
        std::string out;
        // A space would end the field, so "MY DISK" is written as "MY\040DISK".
        for (char c : s) out += c == ' ' ? std::string("\\040") : std::string(1, c);
        return out;
    }
    static void Put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }
    void WriteTable() {
        // Replace the table whole, as the kernel's changes appear to a reader.
        auto temp = dir_ / "mounts.new";
        {
            // The inner block closes the stream, flushing every line before the rename puts the
            // file in place.
            std::ofstream out(temp);
            out << "proc /proc proc rw 0 0\n/dev/vda1 / ext4 rw 0 0\n";
            for (const auto& l : lines_) out << l << "\n";
        }
        std::filesystem::rename(temp, settings_.mountTable);
    }

    TempFolder dir_;
    VolumeSettings settings_;
    std::vector<std::string> lines_;
};
