// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FolderFingerprint.h"

#include <fcntl.h>

#include "platform/FolderReader.h"

namespace platform {

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

void FolderFingerprint::Add(std::string_view name, const struct stat* st) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ULL;
    const uint64_t size = st && S_ISREG(st->st_mode) ? static_cast<uint64_t>(st->st_size) : 0;
    const uint64_t time =
        st ? static_cast<uint64_t>(st->st_mtim.tv_sec) * 1000000000ULL + static_cast<uint64_t>(st->st_mtim.tv_nsec)
           : 0;
    // A stat that could not be read differs from every one that could.
    h = Mix(h ^ Mix(size + (st ? 1 : 0)));
    h = Mix(h ^ time);
    // Sums do not depend on the order; two of them, differently mixed, for the bits.
    ++entries_;
    sum_ += h;
    mixedSum_ += Mix(h ^ 0x9e3779b97f4a7c15ULL);
}

FolderFingerprint FingerprintOf(const std::filesystem::path& folder) {
    FolderFingerprint print;
    FolderReader reader(folder);
    while (const char* name = reader.Next()) {
        struct stat st {};
        const bool known = ::fstatat(reader.Fd(), name, &st, 0) == 0;
        print.Add(name, known ? &st : nullptr);
    }
    return print;
}

}  // namespace platform
