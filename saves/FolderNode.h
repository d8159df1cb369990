#pragma once
// One folder of the PC database: a removable volume's root or the Saves folder, with its saves.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "saves/DbNode.h"
#include "saves/SaveNode.h"

class FolderNode : public DbNode {
public:
    FolderNode() : DbNode(KIND_FOLDER) {}

    // Appends save unless one of the same name (compared without regard to case) is present; a
    // save with an empty name is always added. Returns whether it was added.
    bool AddSave(std::unique_ptr<SaveNode> save);
    void ClearSaves();
    // Free bytes on the volume of root; 0 when the query fails.
    uint64_t GetFreeSpace() const;

    // name (from DbNode) is the folder's path with a trailing '/', as text; path is the same
    // folder as the file system names it, which need not be valid UTF-8.
    std::filesystem::path path;
    std::vector<std::unique_ptr<SaveNode>> saves;
    std::wstring label;
    // The mount point of the folder's volume.
    std::filesystem::path root;
    bool isDrive = true;
};
