// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/UsbHotplug.h"

#include <libusb.h>

#include "platform/usb/UsbIds.h"

// Runs a libusb context with one hotplug registration and a thread that pumps its events; OnEvent
// filters these by vendor and product and passes arrival or removal to the callback. Start builds
// context, registration and thread in that order, and Stop takes them down again, also after a
// Start that got only part of the way. Devices already plugged in at Start are not reported.
struct UsbHotplug::Impl {
    libusb_context* context = nullptr;
    libusb_hotplug_callback_handle handle = 0;
    bool registered = false;
    std::atomic<bool> stop{false};
    std::thread thread;
    Callback callback;

    // Runs inside the event loop on the hotplug thread. The descriptor comes from libusb's cache,
    // so it can be read for a device that has just left too.
    static int LIBUSB_CALL OnEvent(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                   void* user) {
        auto* self = static_cast<Impl*>(user);
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(device, &d) == LIBUSB_SUCCESS &&
            IsAcceptedAdapter({d.idVendor, d.idProduct}) && self->callback) {
            self->callback(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        }
        return 0;  // stay registered
    }
};

UsbHotplug::UsbHotplug() : impl_(std::make_unique<Impl>()) {}

UsbHotplug::~UsbHotplug() {
    Stop();
}

bool UsbHotplug::Start(Callback callback) {
    Stop();
    if (libusb_init(&impl_->context) != LIBUSB_SUCCESS) {
        impl_->context = nullptr;
        return false;
    }
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        Stop();
        return false;
    }
    impl_->callback = std::move(callback);
    // Every device: clones added with --usb-id are filtered in the callback like the known ones.
    int r = libusb_hotplug_register_callback(
        impl_->context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &Impl::OnEvent, impl_.get(), &impl_->handle);
    if (r != LIBUSB_SUCCESS) {
        Stop();
        return false;
    }
    impl_->registered = true;
    // The Stop call at the top of Start left this flag true; the thread would end at once if it
    // were not reset first.
    impl_->stop = false;
    impl_->thread = std::thread([impl = impl_.get()] {
        while (!impl->stop) {
            // Waits at most 200000 microseconds (0.2 s) before the stop flag is checked again.
            timeval tv{0, 200000};
            libusb_handle_events_timeout_completed(impl->context, &tv, nullptr);
        }
    });
    return true;
}

void UsbHotplug::Stop() {
    impl_->stop = true;
    // Deregistering wakes the event loop, so the thread ends at once.
    if (impl_->registered)
        libusb_hotplug_deregister_callback(impl_->context, impl_->handle);
    impl_->registered = false;
    // The thread uses the context and the callback, so both are released only after the join. Stop
    // must therefore not be called from the callback, where the thread would join itself.
    if (impl_->thread.joinable())
        impl_->thread.join();
    if (impl_->context)
        libusb_exit(impl_->context);
    impl_->context = nullptr;
    impl_->callback = nullptr;
}
