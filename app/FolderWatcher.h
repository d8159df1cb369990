// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells when the files of a watched folder change, from the file system's own notices, once the
// changes have settled. A notice that leaves the listing as it was last remembered (names, sizes,
// times) tells nothing, so the program's own writes, already shown, cause no second listing.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/FolderFingerprint.h"

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    using Changed = std::function<void(const std::filesystem::path& folder)>;

    explicit FolderWatcher(Changed changed, int settleMs = 250, QObject* parent = nullptr);

    // Starts watching folder and remembers its listing as it is now, unless the caller is about to
    // (Remember lists the whole folder, one stat per file).
    void Watch(const std::filesystem::path& folder, bool remember = true);
    void Unwatch(const std::filesystem::path& folder);
    // The folder's listing as it is now is the one shown.
    void Remember(const std::filesystem::path& folder);
    // The listing shown is the one a scan took (its fingerprint): no second listing of the folder.
    void Remember(const std::filesystem::path& folder, const platform::FolderFingerprint& listed);
    bool Watching(const std::filesystem::path& folder) const;

private:
    struct Known {
        std::filesystem::path folder;
        platform::FolderFingerprint listing;
    };
    static std::filesystem::path Key(const std::filesystem::path& folder);
    void Settled();

    Changed changed;
    QFileSystemWatcher watcher;
    QTimer settle;
    std::map<std::filesystem::path, Known> remembered;
    std::set<std::filesystem::path> pending;
};
