// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader on a simulated bus with one adapter whose medium holds a recognisable pattern.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/usb/SimulatedUsb.h"
#include "reader/CAU9382.h"

inline std::vector<uint8_t> PatternMedium(uint32_t blocks = SimulatedAdapter::kMediumBlocks) {
    static const std::vector<uint8_t> whole = [] {
        std::vector<uint8_t> medium(size_t(SimulatedAdapter::kMediumBlocks) * SimulatedAdapter::kBlockSize);
        for (size_t i = 0; i < medium.size(); ++i) medium[i] = uint8_t((i / 512) * 7 + i % 251);
        return medium;
    }();
    return {whole.begin(), whole.begin() + long(std::min(blocks, SimulatedAdapter::kMediumBlocks)) * 512};
}

struct SimulatedReader {
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    std::shared_ptr<SimulatedAdapter> adapter;
    std::unique_ptr<CAU9382> reader;

    explicit SimulatedReader(UsbId id = {0x058F, 0x9380}) {
        adapter = std::make_shared<SimulatedAdapter>(PatternMedium(), id);
        adapter->RecordCbws(true);
        bus->AddAdapter(adapter);
        reader = std::make_unique<CAU9382>(bus);
    }
    // Commands the probe sequence of a configuration sends.
    static constexpr uint64_t kProbeCommands = 8;
};
