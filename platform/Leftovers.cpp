// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/SignalNote.h"

namespace platform {

namespace {

// Keeps a fixed table of paths to delete when a signal ends the program. A Leftover claims a free
// slot and gives it back in Forget, while RemoveLeftovers, called from the signal handler, walks
// the table and deletes what the ready slots name. The two sides meet in each slot's atomic state,
// which goes from kFree through kTaken to kReady.
enum SlotState : int { kFree, kTaken, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    LeftoverKind kind = LeftoverKind::File;
    char path[4096] = {};
};

// Fixed storage: a signal handler may read it at any time, so nothing here allocates or locks.
constexpr int kSlots = 64;
Slot g_slots[kSlots];

// The files directly in a folder, by raw getdents64 (readdir may allocate).
void RemoveFilesIn(const char* folder) {
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char buffer[4096];
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Records vary in length, so reclen is the step to the next one.
        for (long at = 0; at < n;) {
            struct Entry {
                uint64_t ino;
                int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
            // Without AT_REMOVEDIR a subfolder is not removed; it stays, and the caller's rmdir
            // then fails as well.
            if (std::strcmp(entry->name, ".") != 0 && std::strcmp(entry->name, "..") != 0)
                ::unlinkat(fd, entry->name, 0);
            at += entry->reclen;
        }
    }
    ::close(fd);
}

void OnSignal(int signal) {
    RemoveLeftovers();
    PrintSignalNote();
    // The signal is blocked while its own handler runs, so the raised one stays pending and takes
    // the default action on return.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
}

}  // namespace

Leftover::Leftover(const std::filesystem::path& path, LeftoverKind kind) {
    const std::string& text = path.native();
    // The longest path that fits is 4095 bytes plus its null. A longer one, or one that finds
    // every slot in use, goes unregistered: slot_ stays -1 and Forget does nothing.
    if (text.size() >= sizeof(Slot::path))
        return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        // The exchange lets one thread win the slot; while it is kTaken, RemoveLeftovers skips it
        // and its half-copied path.
        if (!g_slots[i].state.compare_exchange_strong(expected, kTaken))
            continue;
        std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
        g_slots[i].kind = kind;
        g_slots[i].state.store(kReady);
        slot_ = i;
        return;
    }
}

Leftover::~Leftover() {
    Forget();
}

Leftover::Leftover(Leftover&& other) noexcept : slot_(other.slot_) {
    // Otherwise the source's destructor would free the slot this object now holds.
    other.slot_ = -1;
}

Leftover& Leftover::operator=(Leftover&& other) noexcept {
    if (this != &other) {
        Forget();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void Leftover::Forget() {
    if (slot_ < 0)
        return;
    g_slots[slot_].state.store(kFree);
    slot_ = -1;
}

void RemoveLeftovers() {
    for (Slot& slot : g_slots) {
        if (slot.state.load() != kReady)
            continue;
        if (slot.kind == LeftoverKind::Folder) {
            RemoveFilesIn(slot.path);
            ::rmdir(slot.path);
        } else {
            ::unlink(slot.path);
        }
    }
}

void RemoveLeftoversOnSignals() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform
