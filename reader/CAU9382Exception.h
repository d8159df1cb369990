#pragma once
// The one exception of the reader: one wide text naming the operation and the stage,
// for example "CAU9382::ReadBlocks() CSW". Thrown and caught by value.
#include <string>
#include <utility>

class CAU9382Exception {
public:
    explicit CAU9382Exception(std::wstring text) : text_(std::move(text)) {}
    const std::wstring& Text() const { return text_; }

private:
    std::wstring text_;
};
