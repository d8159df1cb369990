// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary files and folders a signal must not leave behind. A handler of SIGTERM, SIGINT or
// SIGHUP calls RemoveLeftovers before the program ends; it only unlinks, so it is safe there.
#include <filesystem>

namespace platform {

enum class LeftoverKind { File, Folder };

// A registered path; forgotten (and not removed) when it goes or on Forget().
class Leftover {
public:
    Leftover() = default;
    Leftover(const std::filesystem::path& path, LeftoverKind kind);
    ~Leftover();
    Leftover(Leftover&& other) noexcept;
    Leftover& operator=(Leftover&& other) noexcept;
    Leftover(const Leftover&) = delete;
    Leftover& operator=(const Leftover&) = delete;

    void Forget();

private:
    int slot_ = -1;
};

// Removes every registered file, and every registered folder with the files directly in it.
// Async-signal-safe.
void RemoveLeftovers();

// For the command line: SIGTERM, SIGINT and SIGHUP remove the leftovers, print the SignalNote
// held, if any, then end the program as the signal would have.
void RemoveLeftoversOnSignals();

}  // namespace platform
