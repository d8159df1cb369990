// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one exception of the reader: one wide text naming the operation and the stage,
// for example "CAU9382::ReadBlocks() CSW". Thrown and caught by value. It is the card layer's
// block-device error, so a write-through failure reaches the card file system as its own type.
#include <string>
#include <utility>

#include "card/BlockDevice.h"

class CAU9382Exception : public BlockDeviceError {
public:
    explicit CAU9382Exception(std::wstring text) : BlockDeviceError(std::move(text)) {}
};
