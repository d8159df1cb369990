// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One window per data folder: a second start on the same folder hands its command line to the
// program already running there, which brings its window forward, and ends. The first program
// holds a kernel lock on a file named by a hash of the folder's canonical path, and listens on a
// local socket named the same way; the lock goes with the process, so a crashed program's socket
// is only a leftover the next start removes.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>

#include "platform/FileLock.h"

class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // runtimeFolder: where the lock and the socket live; empty: the user's runtime folder.
    explicit SingleInstance(const std::filesystem::path& dataFolder, QString runtimeFolder = {});
    ~SingleInstance() override;

    enum class Role {
        // No other program runs on the folder; this one listens now.
        First,
        // The running program took the arguments; this one ends.
        HandedOver,
        // Another program holds the folder but did not answer within the wait.
        NoAnswer,
    };
    Role Claim(const QStringList& arguments, std::chrono::milliseconds wait = std::chrono::seconds(5));

    // The running program's process id after NoAnswer, 0 when unknown.
    qint64 Holder() const { return holder; }
    QString SocketPath() const { return socketPath; }
    QString LockPath() const { return lockPath; }

signals:
    // A second start on the folder, with its command line and the Wayland activation token the
    // desktop gave it (empty when it had none).
    void Activated(const QStringList& arguments, const QString& activationToken);

private:
    bool TryLock(bool& heldElsewhere);
    void Listen();
    bool HandOver(const QStringList& arguments);
    void Answer(QLocalSocket* socket);

    QString socketPath;
    QString lockPath;
    platform::FileLock lock;
    QLocalServer server;
    qint64 holder = 0;
};
