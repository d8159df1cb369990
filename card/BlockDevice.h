#pragma once
// What the card image store needs of a reader to write sectors through to the medium.
#include <cstdint>

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    // Writes count device blocks starting at block first; throws CAU9382Exception on failure.
    virtual void WriteBlocks(uint32_t first, uint32_t count, const uint8_t* data) = 0;
    virtual uint32_t MaxWriteBlocks() const = 0;
    virtual uint32_t BlockSize() const = 0;
};
