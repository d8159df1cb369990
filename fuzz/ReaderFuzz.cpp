// SPDX-License-Identifier: GPL-3.0-or-later
// The reader against a device that lies: every status, length and byte it answers comes from the
// input. The reader and the card image that writes through it must never crash or hang; a read
// may only fill the buffer it was given, and progress only climbs.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "card/CardImage.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LyingUsb.h"
#include "reader/CAU9382.h"

namespace {
constexpr size_t kImageBytes = 8u << 20;

struct Progress {
    int last = -1;
    int calls = 0;
};

void OnProgress(void* context, int percent) {
    auto* p = static_cast<Progress*>(context);
    if (percent < p->last || percent < 0 || percent > 100 || ++p->calls > 16000)
        __builtin_trap();
    p->last = percent;
}

template <typename F>
void Quietly(F&& f) {
    try {
        f();
    } catch (const CAU9382Exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietMessageBoxes();
    fuzz::InstallFormattedCard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kImageBytes);
    auto tape = std::make_shared<fuzz::Tape>(data, size);
    CAU9382 reader(fuzz::LyingUsbStack(tape));

    Quietly([&] { reader.Configure(); });
    Progress progress;
    reader.ReadAll(buffer.get(), OnProgress, &progress);
    Quietly([&] { reader.IsPresent(); });
    // GetMaxLun never throws, whatever the device answers.
    reader.GetMaxLun();
    // A device that names a block size other than 512 is refused when it is configured, so these
    // never move more than the buffers hold (fuzz/regressions/reader/block-size-not-512).
    uint8_t blocks[8 * 512] = {};
    Quietly([&] { reader.ReadBlocks(100, 8, blocks); });
    Quietly([&] { reader.WriteBlocks(100, 8, blocks); });

    // Sectors written through to the lying device.
    SetReader(&reader);
    SetWriteThrough(true);
    std::vector<uint8_t> sector(sector_size, 0x5A);
    WriteSector(sector.data(), 5);
    WriteSector(CurrentCard().Bytes() + BAT_A_SECTOR * sector_size, BAT_A_SECTOR);
    SetWriteThrough(false);
    SetReader(nullptr);

    reader.Close();
    Quietly([&] { reader.TestUnitReady(); });
    return 0;
}
