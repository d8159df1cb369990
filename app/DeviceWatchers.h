// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The watchers of the main window: libusb's arrival and removal of the adapter (or, without
// them, a timer that looks for the reader), and the mount table's removable volumes. Each tells
// its news on the GUI thread, through the handlers; none is told after Stop.
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/volumes/Volumes.h"

class UsbHotplug;
class VolumeMonitor;

class DeviceWatchers : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool usbHotplug = true;
        // How often the reader is looked for when there is no hotplug; 0 never.
        int readerPollMs = 2000;
        bool watchVolumes = true;
        VolumeSettings volumes;
        int volumeRescanMs = 2000;
    };
    struct Handlers {
        std::function<void(bool arrived)> reader;
        std::function<void()> poll;
        std::function<void(bool arrived, const std::filesystem::path& mountPoint)> volume;
    };

    DeviceWatchers(Options options, Handlers handlers, QObject* parent = nullptr);
    ~DeviceWatchers() override;

    void Start();
    // Ends the watchers' threads; nothing is told from here on.
    void Stop();
    // libusb tells arrivals and removals; otherwise the poll looks.
    bool HotplugRunning() const { return hotplug != nullptr; }

private:
    void StartHotplug();
    void StartPoll();
    void StartVolumeMonitor();
    // Runs work on the GUI thread later, unless the watchers have stopped by then.
    void Deliver(std::function<void()> work);

    Options options;
    Handlers handlers;
    QTimer pollTimer;
    std::unique_ptr<UsbHotplug> hotplug;
    std::unique_ptr<VolumeMonitor> volumeMonitor;
    bool stopped = false;
};
