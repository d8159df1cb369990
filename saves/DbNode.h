// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The common base of every node of the two browser trees.
#include <cstdint>
#include <string>

class DbNode {
public:
    enum : int32_t { KIND_FOLDER = 1, KIND_SAVE = 2 };

    explicit DbNode(int32_t kind) : kind(kind) {}
    virtual ~DbNode() = default;
    DbNode(const DbNode&) = delete;
    DbNode& operator=(const DbNode&) = delete;

    const std::wstring& GetName() const { return name; }
    void SetName(std::wstring value) { name = std::move(value); }

    // A folder: its path with a trailing '/'; a PC save: its file name; a card save: its first
    // comment line, as its longName.
    std::wstring name;
    int32_t kind;
    // The browser's row for the node, as the browser keeps it (it checks it before use); saves/
    // never reads it.
    void* treeItem = nullptr;
};
