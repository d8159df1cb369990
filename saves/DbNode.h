// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The common base of every node of the two browser trees.
#include <atomic>
#include <cstdint>
#include <string>

class DbNode {
public:
    enum : int32_t { KIND_FOLDER = 1, KIND_SAVE = 2 };

    explicit DbNode(int32_t kind) : kind(kind), serial(NextSerial()) {}
    virtual ~DbNode() = default;
    DbNode(const DbNode&) = delete;
    DbNode& operator=(const DbNode&) = delete;

    const std::wstring& GetName() const { return name; }
    void SetName(std::wstring value) { name = std::move(value); }

    // A folder: its path with a trailing '/'; a PC save: its file name; a card save: its first
    // comment line, as its longName.
    std::wstring name;
    int32_t kind;
    // Unique in the process: a node made later at the address of a freed one is told from it by
    // this number, so that whoever kept the old node's address can see it is gone.
    const uint64_t serial;

private:
    static uint64_t NextSerial() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }
};
