// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "FakeVolumes.h"
#include "platform/Codepage.h"
#include "platform/volumes/VolumeMonitor.h"
#include "saves/PcDatabase.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tests which mounted volumes count as removable, how they are named and found, and how a running
// monitor reports changes to them. Most cases build disks, labels and mounts in a FakeVolumes and
// pass its Settings() to the code under test; the MountPointOf and prompt-stop cases use the real
// system instead. The monitor cases change the mounts after Start and wait on Events, which the
// callbacks fill. The last case replays those reports into a PcDatabase.
std::vector<fs::path> MountPoints(const std::vector<VolumeInfo>& volumes) {
    std::vector<fs::path> points;
    for (const auto& v : volumes) points.push_back(v.mountPoint);
    return points;
}

TEST(Volumes, OnlyRemovableMediaQualify) {
    FakeVolumes fake;
    fake.AddDisk("sdb", FakeVolumes::Bus::Usb, false);      // a USB stick that does not say removable
    fake.AddDisk("sdc", FakeVolumes::Bus::Pci, true);       // a card reader slot on the board
    fake.AddDisk("sdd", FakeVolumes::Bus::Pci, false);      // a fixed disk
    // USB and flagged removable, so the type "5" alone has to rule it out.
    fake.AddDisk("sde", FakeVolumes::Bus::Usb, true, "5");  // an optical drive
    fs::path b = fake.Mount("/dev/sdb1", "B");
    fs::path c = fake.Mount("/dev/sdc1", "C");
    fake.Mount("/dev/sdd1", "D");
    fake.Mount("/dev/sde1", "E");
    fake.Mount("tmpfs", "T", "tmpfs");
    fake.AddRawLine("/dev/sdb1 " + (fake.Root() / "media" / "gone").string() + " vfat rw 0 0");
    // A system running from a stick keeps its own mounts out of the database.
    fake.AddRawLine("/dev/sdb1 / ext4 rw 0 0");
    // sdc1 qualifies at its other mount, so only the mount point can exclude this line; the
    // trailing slash must not hide it.
    fake.AddRawLine("/dev/sdc1 /tmp/ vfat rw 0 0");
    EXPECT_EQ(MountPoints(ListRemovableVolumes(fake.Settings())), (std::vector<fs::path>{b, c}));
}

TEST(Volumes, MmcCardsQualify) {
    FakeVolumes fake;
    // The name ends in "p" so that adding partition number 1 spells mmcblk0p1, as sdb gives sdb1.
    // The card must qualify with its removable flag off.
    fake.AddDisk("mmcblk0p", FakeVolumes::Bus::Mmc, false);
    fs::path m = fake.Mount("/dev/mmcblk0p1", "SD");
    EXPECT_EQ(MountPoints(ListRemovableVolumes(fake.Settings())), (std::vector<fs::path>{m}));
}

TEST(Volumes, NameDeviceFreeSpaceAndEscapedMountPoints) {
    FakeVolumes fake;
    fake.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    fake.AddDisk("sdc", FakeVolumes::Bus::Usb, true);
    // The label holds a literal \x20, which has to come back as the space in L"MY STICK".
    fake.Label("MY\\x20STICK", "/dev/sdb1");
    // Points at a partition that is not mounted here, so sdc1 must end up with an empty name
    // rather than this one.
    fake.Label("OTHER", "../../sdq1");
    fs::path b = fake.Mount("/dev/sdb1", "MY STICK");
    fs::path c = fake.Mount("/dev/sdc1", "1234-ABCD");
    auto volumes = ListRemovableVolumes(fake.Settings());
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].mountPoint, b);
    EXPECT_EQ(volumes[0].volumeName, L"MY STICK");
    EXPECT_EQ(volumes[0].device, "/dev/sdb1");
    EXPECT_GT(volumes[0].freeBytes, 0u);
    EXPECT_EQ(volumes[1].volumeName, L"");
    // A trailing slash still finds the volume, while a folder that is no mount point itself finds
    // nothing.
    ASSERT_TRUE(FindRemovableVolume(c.string() + "/", fake.Settings()));
    EXPECT_FALSE(FindRemovableVolume(fake.Root() / "media", fake.Settings()));
}

TEST(Volumes, MountPointOfFindsTheFilesystemTop) {
    EXPECT_EQ(MountPointOf("/proc/self"), "/proc");
    EXPECT_EQ(MountPointOf("/"), "/");
    // A folder that does not exist yet belongs to the filesystem of its nearest existing parent.
    EXPECT_EQ(MountPointOf("/proc/no/such/folder"), "/proc");
}

// Collects the monitor's reports and lets a test wait for them.
class Events {
public:
    // The sign keeps both kinds of report in one ordered list; the database test reads it back
    // from the first character.
    void Arrived(const VolumeInfo& v) { Push("+" + v.mountPoint.string()); }
    void Removed(const fs::path& p) { Push("-" + p.string()); }
    // The count is the total since construction, not new reports: WaitFor(2) after WaitFor(1)
    // waits for one more. Reports already in return at once, and 10 seconds without enough give
    // false.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
    }
    // Returns a copy made under the lock, so a caller can walk it while reports still come in.
    std::vector<std::string> All() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    void Push(std::string e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

TEST(VolumeMonitorTest, ReportsArrivalAndRemovalButNotTheBaseline) {
    FakeVolumes fake;
    fake.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    fake.AddDisk("sdc", FakeVolumes::Bus::Usb, true);
    fs::path b = fake.Mount("/dev/sdb1", "B");
    // Declared before the monitor so that it is destroyed after it: the callbacks refer to it, and
    // a failed ASSERT leaves the test without reaching Stop.
    Events events;
    VolumeMonitor monitor(fake.Settings());
    ASSERT_TRUE(monitor.Start([&](const VolumeInfo& v) { events.Arrived(v); },
                              [&](const fs::path& p) { events.Removed(p); }, 20ms));
    fs::path c = fake.Mount("/dev/sdc1", "C");
    // Waiting here before the unmount fixes the order of the two reports that the final comparison
    // expects.
    ASSERT_TRUE(events.WaitFor(1));
    fake.Unmount(b);
    ASSERT_TRUE(events.WaitFor(2));
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    // B was mounted before Start, so it shows up only as a removal, never as "+B".
    EXPECT_EQ(events.All(), (std::vector<std::string>{"+" + c.string(), "-" + b.string()}));
    EXPECT_EQ(MountPoints(monitor.Volumes()), (std::vector<fs::path>{c}));
}

TEST(VolumeMonitorTest, StopsPromptlyOnTheSystemTable) {
    VolumeMonitor monitor;
    // With a 60 second interval, Stop can meet the 5 second limit only by breaking off the wait.
    // No callbacks are needed to start.
    ASSERT_TRUE(monitor.Start(nullptr, nullptr, 60s));
    auto begin = std::chrono::steady_clock::now();
    monitor.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_FALSE(monitor.IsRunning());
}

// The browser's wiring: an arrival adds the volume's folder, a removal drops it.
TEST(VolumeMonitorTest, ArrivalAndRemovalAddAndRemoveDatabaseFolders) {
    FakeVolumes fake;
    fake.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    fake.AddDisk("sdc", FakeVolumes::Bus::Usb, true);
    fake.Label("CARD", "/dev/sdc1");
    fs::path b = fake.Mount("/dev/sdb1", "B");
    TempFolder app;
    PcDatabase db(fake.Settings());
    db.ScanDrives(true);
    ASSERT_EQ(db.FolderCount(), 1u);

    Events events;
    VolumeMonitor monitor(fake.Settings());
    ASSERT_TRUE(monitor.Start([&](const VolumeInfo& v) { events.Arrived(v); },
                              [&](const fs::path& p) { events.Removed(p); }, 20ms));
    fs::path c = fake.Mount("/dev/sdc1", "CARD");
    auto x = SaveBytes("X");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // AddDrive is called below, even if the arrival was reported earlier.
    std::ofstream(c / "x.sav", std::ios::binary).write(reinterpret_cast<const char*>(x.data()), 8384);
    ASSERT_TRUE(events.WaitFor(1));
    fake.Unmount(b);
    ASSERT_TRUE(events.WaitFor(2));
    monitor.Stop();

    // The database is changed here, after Stop and on the test's own thread, not inside the
    // callbacks.
    for (const auto& e : events.All()) {
        fs::path point = e.substr(1);
        if (e[0] == '+') {
            ASSERT_NE(db.AddDrive(point), nullptr);
        } else if (FolderNode* f = db.FindDrive(point)) {
            db.RemoveFolder(f);
        }
    }
    // One folder from the scan, plus CARD, minus B leaves one; the checks below index folder 0 and
    // rely on it.
    ASSERT_EQ(db.FolderCount(), 1u);
    EXPECT_EQ(db.FolderAt(0)->root, c);
    EXPECT_EQ(db.FolderAt(0)->label, L"CARD (" + Utf8ToWide(c.string()) + L")");
    ASSERT_EQ(db.SaveCount(0), 1u);
    EXPECT_EQ(db.SaveAt(0, 0)->longName, L"X");
}

}  // namespace
