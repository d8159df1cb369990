// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DeviceWatchers.h"

#include <QCoreApplication>
#include <QPointer>

#include "platform/usb/UsbHotplug.h"
#include "platform/volumes/VolumeMonitor.h"

// Brings news from a USB watcher, a poll timer and a volume watcher to the handlers on the GUI
// thread. Start tries hotplug before the poll, because the timer runs only when hotplug is absent.
// The two watchers' callbacks pass through Deliver, which queues them and drops them once the
// object has stopped or gone.
DeviceWatchers::DeviceWatchers(Options o, Handlers h, QObject* parent)
    : QObject(parent), options(std::move(o)), handlers(std::move(h)) {
    connect(&pollTimer, &QTimer::timeout, this, [this] { handlers.poll(); });
}

DeviceWatchers::~DeviceWatchers() {
    Stop();
}

void DeviceWatchers::Start() {
    stopped = false;
    StartHotplug();
    StartPoll();
    StartVolumeMonitor();
}

void DeviceWatchers::Stop() {
    // Work already queued by Deliver checks this flag when its turn comes, so it is dropped too.
    stopped = true;
    pollTimer.stop();
    if (hotplug)
        hotplug->Stop();
    if (volumeMonitor)
        volumeMonitor->Stop();
}

void DeviceWatchers::Deliver(std::function<void()> work) {
    QPointer<DeviceWatchers> self(this);
    // Queued, not waited for, so that stopping a watcher's thread never waits for the GUI.
    QMetaObject::invokeMethod(
        qApp,
        [self, work = std::move(work)] {
            if (self && !self->stopped)
                work();
        },
        Qt::QueuedConnection);
}

void DeviceWatchers::StartHotplug() {
    if (!options.usbHotplug || !handlers.reader)
        return;
    hotplug = std::make_unique<UsbHotplug>();
    // Told on the hotplug thread; the USB work happens on the GUI thread.
    const bool started =
        hotplug->Start([this](bool arrived) { Deliver([this, arrived] { handlers.reader(arrived); }); });
    // StartPoll reads a non-null hotplug as running; kept after a failed start, it would leave the
    // reader without any watcher.
    if (!started)
        hotplug.reset();
}

void DeviceWatchers::StartPoll() {
    if (hotplug || options.readerPollMs <= 0 || !handlers.poll)
        return;
    pollTimer.setInterval(options.readerPollMs);
    pollTimer.start();
}

void DeviceWatchers::StartVolumeMonitor() {
    if (!options.watchVolumes || !handlers.volume)
        return;
    volumeMonitor = std::make_unique<VolumeMonitor>(options.volumes);
    volumeMonitor->Start(
        [this](const VolumeInfo& volume) {
            // Copies the mount point, since the work runs after this callback has returned and the
            // volume reference may be gone.
            Deliver([this, mountPoint = volume.mountPoint] { handlers.volume(true, mountPoint); });
        },
        [this](const std::filesystem::path& mountPoint) {
            Deliver([this, mountPoint] { handlers.volume(false, mountPoint); });
        },
        std::chrono::milliseconds(options.volumeRescanMs));
}
