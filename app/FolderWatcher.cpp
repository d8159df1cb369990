// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FolderWatcher.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <vector>

FolderWatcher::FolderWatcher(Changed c, int settleMs, QObject* parent)
    : QObject(parent), changed(std::move(c)) {
    settle.setSingleShot(true);
    settle.setInterval(settleMs);
    connect(&settle, &QTimer::timeout, this, &FolderWatcher::Settled);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        pending.insert(Key(std::filesystem::path(QFile::encodeName(path).toStdString())));
        settle.start();
    });
}

std::filesystem::path FolderWatcher::Key(const std::filesystem::path& folder) {
    std::filesystem::path key = folder.lexically_normal();
    // "/a/b/" and "/a/b" are one folder; the watcher names it without the slash.
    if (!key.has_filename() && key.has_parent_path() && key != key.root_path())
        key = key.parent_path();
    return key;
}

void FolderWatcher::Watch(const std::filesystem::path& folder, bool remember) {
    if (remember)
        Remember(folder);
    watcher.addPath(QFile::decodeName(Key(folder).c_str()));
}

void FolderWatcher::Unwatch(const std::filesystem::path& folder) {
    watcher.removePath(QFile::decodeName(Key(folder).c_str()));
    remembered.erase(Key(folder));
    pending.erase(Key(folder));
}

void FolderWatcher::Remember(const std::filesystem::path& folder) {
    remembered[Key(folder)] = {folder, Listing(folder)};
}

bool FolderWatcher::Watching(const std::filesystem::path& folder) const {
    return remembered.count(Key(folder)) != 0;
}

std::string FolderWatcher::Listing(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    // One stat per entry gives both its size and its time; a folder of saves holds thousands.
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        const bool known = ::fstatat(::dirfd(dir), name, &st, 0) == 0;
        const auto size = known && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
        const auto time = known ? static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
        entries.push_back(std::string(name) + '\0' + std::to_string(size) + '\0' + std::to_string(time));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& e : entries) text += e + '\n';
    return text;
}

void FolderWatcher::Settled() {
    std::set<std::filesystem::path> folders;
    folders.swap(pending);
    for (const auto& folder : folders) {
        auto known = remembered.find(folder);
        if (known == remembered.end())
            continue;
        std::string now = Listing(folder);
        if (now == known->second.listing)
            continue;
        known->second.listing = std::move(now);
        // As the caller named it.
        changed(known->second.folder);
    }
}
