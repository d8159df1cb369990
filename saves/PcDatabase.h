// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PC database: the folders where saves are looked for (every mounted removable volume's root
// and the Saves folder in the program's data folder) and the valid saves in each, by long name.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/volumes/Volumes.h"
#include "saves/FolderNode.h"

struct DolphinCardFolder;

class PcDatabase {
public:
    explicit PcDatabase(VolumeSettings volumes = {});
    virtual ~PcDatabase() = default;
    PcDatabase(const PcDatabase&) = delete;
    PcDatabase& operator=(const PcDatabase&) = delete;

    // A folder for every mounted removable volume, in mount-table order, then (unless drivesOnly)
    // the Saves folder in g_appFolder and Dolphin's card folders that exist under $HOME.
    void ScanDrives(bool drivesOnly);
    // Adds and scans a folder for each of Dolphin's card folders that exist under $HOME.
    void AddDolphinFolders();
    // Adds and scans the one of them that dir is (the same folder under any path); none when dir
    // is none of them.
    FolderNode* AddDolphinFolderAt(const std::filesystem::path& dir);
    // Adds and scans the folder of the removable volume mounted at mountPoint; none when nothing
    // removable is mounted there or its free space cannot be read. Not looked up first: adding a
    // mount point twice gives two folders.
    FolderNode* AddDrive(const std::filesystem::path& mountPoint);
    // Rebuilds the folder's saves from disk: the valid ".sav" files in it, by long name.
    virtual void ScanFolder(FolderNode* folder);
    void RescanFolder(FolderNode* folder);
    // "The folder PATH cannot be read: REASON. Its saves are not listed." for a folder whose last
    // scan could not read it (its readError).
    static std::wstring UnreadableFolderText(const FolderNode& folder);
    // Deletes the save's file (not to the trash) and makes the deletion durable; returns the
    // save's folder, or none when nothing was deleted. With rescan the folder is scanned again,
    // which ends the life of every save node of it, save included.
    FolderNode* DeleteSave(SaveNode* save, bool rescan);

    // Whether node is one of the folders or of their saves now: nodes die with every scan.
    bool Holds(const DbNode* node) const;
    // The first folder whose root is mountPoint; the Saves folder matches the volume holding it.
    FolderNode* FindDrive(const std::filesystem::path& mountPoint) const;
    // Unlinks the folder and deletes it with its saves.
    void RemoveFolder(FolderNode* folder);
    // Whether a removable drive's folder is still that drive: the mount table lists a removable
    // volume at its root (the last mount there counts). A drive pulled from a fixed mount point
    // leaves an empty folder on the file system beneath, which is no place for its saves. True
    // for any folder that is no drive.
    bool DriveMounted(const FolderNode& folder) const;

    size_t FolderCount() const { return folders.size(); }
    FolderNode* FolderAt(size_t i) const;
    size_t SaveCount(size_t i) const;
    SaveNode* SaveAt(size_t i, size_t j) const;

    // The folder that owns save, found without touching save itself.
    FolderNode* OwnerOf(const SaveNode* save) const;

    std::vector<std::unique_ptr<FolderNode>> folders;

private:
    FolderNode* AddDolphinFolder(const DolphinCardFolder& card);
    // Sets the folder's readError from a scan's errno (0: read) and tells the user the first time.
    static void ReportReadError(FolderNode& folder, int error);

    VolumeSettings volumes_;
};

// Sorts by long name, code unit by code unit with no locale; equal names keep their order.
void SortSavesByLongName(std::vector<std::unique_ptr<SaveNode>>& saves);

// Dolphin keeps each emulated card as a folder of ".gci" files, for a card of this many blocks.
inline constexpr uint32_t kDolphinFolderCardBlocks = 2043;

struct DolphinCardFolder {
    std::filesystem::path path;
    std::wstring label;  // "Dolphin USA Card A"; its Flatpak's folders add " (Flatpak)"
};
// Dolphin's card folders under home that exist: GC/<USA|EUR|JAP>/Card A and Card B of its data
// folder (~/.local/share/dolphin-emu) and of its Flatpak's.
std::vector<DolphinCardFolder> DolphinCardFolders(const std::filesystem::path& home);

// The Saves folder of the program's data folder.
std::filesystem::path SavesFolderPath();
