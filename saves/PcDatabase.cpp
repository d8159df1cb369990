// SPDX-License-Identifier: GPL-3.0-or-later
#include "saves/PcDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "card/CardLayout.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/FolderReader.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "platform/ReadOnlyFile.h"
#include "saves/SaveFormat.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLabelMax = 255;
constexpr size_t kReadChunk = 256 * 1024;

std::wstring PathText(const fs::path& path) {
    return Utf8ToWide(path.string());
}

// A folder's name: its path with one trailing '/'.
std::wstring FolderName(const fs::path& path) {
    std::wstring text = PathText(path);
    if (text.empty() || text.back() != L'/')
        text += L'/';
    return text;
}

std::wstring CutLabel(std::wstring label) {
    if (label.size() > kLabelMax)
        label.resize(kLabelMax);
    return label;
}

// The files a folder's scan looks at: the save formats' extensions in any case, as on the volumes
// the saves come from. Which format a file holds is then told by its content.
bool HasSaveExtension(std::string_view name) {
    if (name.size() < 4)
        return false;
    char ext[4];
    std::transform(name.end() - 4, name.end(), ext, [](unsigned char c) { return std::tolower(c); });
    const std::string_view e(ext, 4);
    return e == ".sav" || e == ".gci" || e == ".gcs";
}

// One open per file for the three questions of a scan: is it a save file, can all of it be
// read, and what are its names. None for files to leave out.
struct ProbedSave {
    SaveNames names;
    SaveFileLayout layout;
    std::optional<SaveEntry> entry;
};

std::optional<ProbedSave> ProbeSaveFile(const platform::ReadOnlyFile& file, std::string_view name,
                                        const struct stat& st, std::vector<uint8_t>& buffer) {
    if (!S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    const auto size = static_cast<uint64_t>(st.st_size);
    buffer.resize(kReadChunk);
    // Reads of exactly what is left end at the file's end without a read that finds nothing.
    auto upTo = [&](uint64_t from) {
        return std::span(buffer.data(), static_cast<size_t>(std::min<uint64_t>(size - from, kReadChunk)));
    };
    size_t first = file.ReadAt(0, upTo(0));
    std::span<const uint8_t> head(buffer.data(), std::min(first, kSaveProbeBytes));
    // By its name too, as every other reader of the file tells it: a ".gci" cut short is then a
    // damaged save, listed as such, not a file left out without a word.
    SaveFileLayout layout = DetectSaveFormat(head, size, fs::path(name));
    if (!layout.IsSave())
        return std::nullopt;
    SaveNames names = ReadSaveFileNames(file, layout, head);
    std::optional<SaveEntry> entry =
        head.size() >= layout.entryOffset + dir_entry_size ? EntryFromHead(layout, head) : std::nullopt;
    uint64_t total = first;
    while (total < size) {
        size_t got = file.ReadAt(total, upTo(total));
        if (got == 0)
            break;
        total += got;
    }
    if (total < size)
        return std::nullopt;
    return ProbedSave{std::move(names), layout, entry};
}

}  // namespace

void SortSavesByLongName(std::vector<std::unique_ptr<SaveNode>>& saves) {
    // Sorting the keys beside the pointers saves a trip through each node per comparison.
    struct Keyed {
        std::wstring_view key;
        std::unique_ptr<SaveNode> save;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(saves.size());
    for (auto& s : saves) {
        std::wstring_view key = s->longName;
        keyed.push_back({key, std::move(s)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (size_t i = 0; i < keyed.size(); ++i) saves[i] = std::move(keyed[i].save);
}

fs::path SavesFolderPath() {
    return g_appFolder / "Saves";
}

PcDatabase::PcDatabase(VolumeSettings volumes) : volumes_(std::move(volumes)) {}

void PcDatabase::ScanDrives(bool drivesOnly) {
    for (const auto& volume : ListRemovableVolumes(volumes_)) AddDrive(volume.mountPoint);
    if (drivesOnly)
        return;
    auto folder = std::make_unique<FolderNode>();
    folder->isDrive = false;
    folder->path = SavesFolderPath();
    folder->name = FolderName(folder->path);
    folder->root = MountPointOf(g_appFolder);
    folder->label = CutLabel(L"Saves/ (" + PathText(folder->root) + L")");
    FolderNode* added = folder.get();
    folders.push_back(std::move(folder));
    ScanFolder(added);
    AddDolphinFolders();
}

void PcDatabase::AddDolphinFolders() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return;
    for (const DolphinCardFolder& card : DolphinCardFolders(home)) AddDolphinFolder(card);
}

FolderNode* PcDatabase::AddDolphinFolderAt(const fs::path& dir) {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return nullptr;
    for (const DolphinCardFolder& card : DolphinCardFolders(home)) {
        std::error_code ec;
        if (fs::equivalent(card.path, dir, ec))
            return AddDolphinFolder(card);
    }
    return nullptr;
}

FolderNode* PcDatabase::AddDolphinFolder(const DolphinCardFolder& card) {
    auto folder = std::make_unique<FolderNode>();
    folder->isDrive = false;
    folder->path = card.path;
    folder->name = FolderName(folder->path);
    folder->root = MountPointOf(card.path);
    folder->label = CutLabel(card.label);
    folder->cardBlocks = kDolphinFolderCardBlocks;
    FolderNode* added = folder.get();
    folders.push_back(std::move(folder));
    ScanFolder(added);
    return added;
}

std::vector<DolphinCardFolder> DolphinCardFolders(const fs::path& home) {
    struct Install {
        fs::path data;
        const wchar_t* suffix;
    };
    const Install installs[] = {
        {home / ".local/share/dolphin-emu", L""},
        {home / ".var/app/org.DolphinEmu.dolphin-emu/data/dolphin-emu", L" (Flatpak)"},
    };
    std::vector<DolphinCardFolder> found;
    for (const Install& install : installs) {
        for (const char* region : {"USA", "EUR", "JAP"}) {
            for (const char* slot : {"A", "B"}) {
                fs::path path = install.data / "GC" / region / (std::string("Card ") + slot);
                std::error_code ec;
                if (!fs::is_directory(path, ec))
                    continue;
                std::wstring label =
                    L"Dolphin " + Utf8ToWide(region) + L" Card " + Utf8ToWide(slot) + install.suffix;
                found.push_back({path, std::move(label)});
            }
        }
    }
    return found;
}

FolderNode* PcDatabase::AddDrive(const fs::path& mountPoint) {
    std::optional<VolumeInfo> volume = FindRemovableVolume(mountPoint, volumes_);
    if (!volume)
        return nullptr;
    auto folder = std::make_unique<FolderNode>();
    folder->path = volume->mountPoint;
    folder->name = FolderName(folder->path);
    folder->root = volume->mountPoint;
    folder->label = CutLabel(volume->volumeName + L" (" + PathText(volume->mountPoint) + L")");
    folder->isDrive = true;
    FolderNode* added = folder.get();
    folders.push_back(std::move(folder));
    ScanFolder(added);
    return added;
}

bool PcDatabase::DriveMounted(const FolderNode& folder) const {
    if (!folder.isDrive)
        return true;
    const fs::path root = WithoutTrailingSlash(folder.root);
    bool mounted = false;
    for (const MountEntry& m : ReadMountTable(volumes_.mountTable))
        if (WithoutTrailingSlash(m.mountPoint) == root)
            mounted = IsRemovableDevice(m.device, volumes_);
    return mounted;
}

std::wstring PcDatabase::UnreadableFolderText(const FolderNode& folder) {
    return L"The folder " + PathText(folder.path) + L" cannot be read: " + Utf8ToWide(folder.readError) +
           L". Its saves are not listed.";
}

void PcDatabase::ReportReadError(FolderNode& folder, int error) {
    // A folder that is not there (a volume that went) has nothing to list; one that is there but
    // cannot be read would look empty, so it is said, once until it can be read again.
    const bool unreadable = error != 0 && error != ENOENT;
    const bool wasReadable = folder.readError.empty();
    folder.readError = unreadable ? std::strerror(error) : "";
    if (unreadable && wasReadable)
        AppMessageBox(UnreadableFolderText(folder), MB_OK);
}

void PcDatabase::ScanFolder(FolderNode* folder) {
    if (!folder)
        return;
    folder->ClearSaves();
    folder->listed = {};
    if (folder->path.empty())
        return;

    std::vector<std::unique_ptr<SaveNode>> found;
    std::vector<uint8_t> buffer;
    platform::FolderFingerprint listed;
    platform::FolderReader reader(folder->path);
    ReportReadError(*folder, reader.IsOpen() ? 0 : reader.Error());
    while (const char* entry = reader.Next()) {
        // Every entry counts for what the folder holds, as a watcher stats it; a save file's stat
        // comes from its open descriptor, so that it is looked up once.
        struct stat st {};
        std::optional<platform::ReadOnlyFile> file;
        if (HasSaveExtension(entry))
            file.emplace(reader.Fd(), entry);
        const bool known = file && file->Stat(st) ? true : ::fstatat(reader.Fd(), entry, &st, 0) == 0;
        listed.Add(entry, known ? &st : nullptr);
        if (!file || !file->IsOpen() || !known)
            continue;
        std::optional<ProbedSave> probed = ProbeSaveFile(*file, entry, st, buffer);
        if (!probed)
            continue;
        const std::string_view fileName = entry;
        // folder->path / fileName, without taking the folder's path apart for every save.
        std::string path = folder->path.native();
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += fileName;
        auto save = std::make_unique<SaveNode>(FilePath(std::move(path)));
        save->name = Utf8ToWide(fileName);
        save->longName = std::move(probed->names.longName);
        save->saveName = std::move(probed->names.saveName);
        save->fileFormat = probed->layout.format;
        save->fileComplete = probed->layout.Complete();
        save->listedFile = platform::FileIdentity::Of(st);
        // The entry read with the names, so that nobody opens the file again for it.
        if (probed->entry) {
            save->entry = *probed->entry;
            save->entryLoaded = true;
        }
        // The blocks the save takes on a card: its data, the last block filled up.
        save->fileBlocks = static_cast<uint32_t>((probed->layout.dataBytes + sector_size - 1) / sector_size);
        found.push_back(std::move(save));
    }
    SortSavesByLongName(found);
    // Names that differ only in case are distinct files here, so every one is listed.
    folder->saves = std::move(found);
    folder->listed = listed;
}

void PcDatabase::RescanFolder(FolderNode* folder) {
    if (!folder)
        return;
    folder->ClearSaves();
    ScanFolder(folder);
}

FolderNode* PcDatabase::DeleteSave(SaveNode* save, bool rescan) {
    FolderNode* folder = OwnerOf(save);
    if (!folder || save->path.empty())
        return nullptr;
    fs::path file = folder->path / save->path.filename();
    // Another program may have put another save under the name since the listing (Dolphin
    // writing its card folder, a sync tool): that one is not the user's to delete from here.
    if (std::optional<platform::FileIdentity> now = platform::IdentityOf(file);
        now && (!save->listedFile || *now != *save->listedFile)) {
        AppMessageBox(L"The file " + PathText(file) +
                          L" was changed by another program since it was listed: it was not deleted.",
                      MB_OK);
        return nullptr;
    }
    // A file marked read-only is one the user protected; it stays, as it would on the volumes
    // these saves come from.
    struct stat st;
    bool readOnly = ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    if (readOnly || ::unlink(file.c_str()) != 0) {
        const std::string why =
            readOnly ? file.native() + ": the file is read-only" : platform::SystemErrorText(file, errno);
        AppMessageBox(L"An error occured deleting the file.\n" + Utf8ToWide(why), MB_OK);
        return nullptr;
    }
    platform::SyncFolder(folder->path);
    if (rescan)
        ScanFolder(folder);
    return folder;
}

bool PcDatabase::Holds(const DbNode* node) const {
    if (!node)
        return false;
    for (const auto& folder : folders) {
        if (folder.get() == node)
            return true;
        for (const auto& save : folder->saves) {
            if (save.get() == node)
                return true;
        }
    }
    return false;
}

FolderNode* PcDatabase::FindDrive(const fs::path& mountPoint) const {
    fs::path wanted = WithoutTrailingSlash(mountPoint);
    for (const auto& folder : folders) {
        if (WithoutTrailingSlash(folder->root) == wanted)
            return folder.get();
    }
    return nullptr;
}

void PcDatabase::RemoveFolder(FolderNode* folder) {
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.get() == folder; });
    if (it != folders.end())
        folders.erase(it);
}

FolderNode* PcDatabase::FolderAt(size_t i) const {
    return i < folders.size() ? folders[i].get() : nullptr;
}

size_t PcDatabase::SaveCount(size_t i) const {
    return i < folders.size() ? folders[i]->saves.size() : 0;
}

SaveNode* PcDatabase::SaveAt(size_t i, size_t j) const {
    if (i >= folders.size() || j >= folders[i]->saves.size())
        return nullptr;
    return folders[i]->saves[j].get();
}

FolderNode* PcDatabase::OwnerOf(const SaveNode* save) const {
    if (!save)
        return nullptr;
    for (const auto& folder : folders) {
        for (const auto& s : folder->saves) {
            if (s.get() == save)
                return folder.get();
        }
    }
    return nullptr;
}
