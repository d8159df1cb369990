// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FolderWatcher.h"

#include <QFile>

// Gathers directory notices into pending and acts on them once they pause. Each notice restarts
// the single-shot timer, so a steady stream of changes puts Settled off until settleMs pass in
// quiet. Settled then compares a new fingerprint of each pending folder with the remembered one
// and calls changed where they differ. Both collections are indexed by Key, so the spelling of a
// path does not matter.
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
    // Purely lexical: "/a/./b/" becomes "/a/b", while a symbolic link keeps its own name.
    std::filesystem::path key = folder.lexically_normal();
    // "/a/b/" and "/a/b" are one folder; the watcher names it without the slash.
    if (!key.has_filename() && key.has_parent_path() && key != key.root_path())
        key = key.parent_path();
    return key;
}

void FolderWatcher::Watch(const std::filesystem::path& folder, bool remember) {
    if (remember)
        Remember(folder);
    // With remember false, notices for a folder not yet remembered are dropped in Settled until
    // Remember is called.
    watcher.addPath(QFile::decodeName(Key(folder).c_str()));
}

void FolderWatcher::Unwatch(const std::filesystem::path& folder) {
    watcher.removePath(QFile::decodeName(Key(folder).c_str()));
    remembered.erase(Key(folder));
    pending.erase(Key(folder));
}

void FolderWatcher::Remember(const std::filesystem::path& folder) {
    Remember(folder, platform::FingerprintOf(folder));
}

void FolderWatcher::Remember(const std::filesystem::path& folder, const platform::FolderFingerprint& listed) {
    remembered[Key(folder)] = {folder, listed};
}

bool FolderWatcher::Watching(const std::filesystem::path& folder) const {
    return remembered.count(Key(folder)) != 0;
}

void FolderWatcher::Settled() {
    std::set<std::filesystem::path> folders;
    // Emptied before the loop, so notices that arrive during the callbacks collect for the next
    // round.
    folders.swap(pending);
    for (const auto& folder : folders) {
        auto known = remembered.find(folder);
        if (known == remembered.end())
            continue;
        platform::FolderFingerprint now = platform::FingerprintOf(folder);
        if (now == known->second.listing)
            continue;
        known->second.listing = now;
        // As the caller named it.
        changed(known->second.folder);
    }
}
