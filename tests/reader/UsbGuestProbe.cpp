// SPDX-License-Identifier: GPL-3.0-or-later
// Run inside the QEMU guest against its emulated mass-storage device: finds the device through
// libusb as a clone adapter, configures it with the probe sequence, reads the whole medium and
// prints an FNV-1a hash of it; with --write it then writes the last block and reads it back; with
// --read-block N it then reads the 8-block command holding block N (one the device cannot read).
//   usb_guest_probe VID:PID [--write | --read-block N]
//   usb_guest_probe --hash FILE      the same hash of a medium image file, on the host
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/usb/UsbIds.h"
#include "reader/CAU9382.h"

namespace {
uint64_t Fnv1a(const uint8_t* data, size_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--hash") {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<uint8_t> medium(CAU9382::DEVICE_BLOCKS * 512);
        if (!in.read(reinterpret_cast<char*>(medium.data()), std::streamsize(medium.size())))
            return 1;
        std::printf("%016llx\n", static_cast<unsigned long long>(Fnv1a(medium.data(), medium.size())));
        return 0;
    }
    bool write = argc == 3 && std::string(argv[2]) == "--write";
    bool readBlock = argc == 4 && std::string(argv[2]) == "--read-block";
    if ((argc != 2 && !write && !readBlock) || !ParseUsbId(argv[1])) {
        std::fprintf(stderr, "usage: usb_guest_probe VID:PID [--write | --read-block N]\n");
        return 2;
    }
    AddCloneAdapterId(*ParseUsbId(argv[1]));
    try {
        CAU9382 reader;
        std::printf("present %d\n", reader.IsPresent() ? 1 : 0);
        reader.Configure();
        std::printf("block size %u\n", reader.BlockSize());
        std::vector<uint8_t> image(8u << 20);
        bool complete = reader.ReadAll(image.data(), nullptr, nullptr);
        std::printf("read %s hash %016llx\n", complete ? "complete" : "incomplete",
                    static_cast<unsigned long long>(Fnv1a(image.data(), CAU9382::DEVICE_BLOCKS * 512)));
        if (write) {
            std::vector<uint8_t> block(512, 0x6B), back(512);
            reader.WriteBlocks(15999, 1, block.data());
            reader.ReadBlocks(15999, 1, back.data());
            std::printf("write %s\n", back == block ? "verified" : "differs");
        }
        if (readBlock) {
            uint32_t block = uint32_t(std::stoul(argv[3]));
            std::vector<uint8_t> blocks(8 * 512);
            reader.ReadBlocks(block / 8 * 8, 8, blocks.data());
            std::printf("read block %u without an exception\n", block);
        }
        reader.Close();
        reader.Configure();
        std::printf("reconfigured %d\n", reader.IsConfigured() ? 1 : 0);
    } catch (const CAU9382Exception& e) {
        std::printf("exception %s\n", WideToUtf8(e.Text()).c_str());
        return 1;
    }
    return 0;
}
