// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FolderWatcher.h"

#include <QFile>
#include <algorithm>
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

void FolderWatcher::Watch(const std::filesystem::path& folder) {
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
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code ignored;
        const auto size = entry.is_regular_file(ignored) ? entry.file_size(ignored) : 0;
        const auto time = entry.last_write_time(ignored).time_since_epoch().count();
        entries.push_back(entry.path().filename().string() + '\0' + std::to_string(size) + '\0' +
                          std::to_string(time));
    }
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
