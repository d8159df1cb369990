// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <string>

#include "platform/DebugLog.h"

namespace {

// Settles which program owns a data folder, and passes a later start's arguments to it. Claim
// first tries the lock: the winner listens on the socket, and a loser connects to it, sends one
// line of JSON and waits for the answer. On the owner's side, Answer reads that line, confirms it
// and emits Activated. Lock and socket share a name made from the folder, so both programs find
// each other without further agreement. This constant is the connect timeout; the write and read
// waits use five times as much, 1000 ms.
constexpr int kStepMs = 200;
constexpr char kAnswer[] = "ok\n";

QString FolderKey(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    // Resolves symbolic links, so two routes to one folder give one key. It fails for a folder
    // that does not exist, and then the absolute path, tidied by its text alone, is used.
    std::filesystem::path canonical = std::filesystem::canonical(dataFolder, ec);
    if (ec)
        canonical = std::filesystem::absolute(dataFolder, ec).lexically_normal();
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical.native()), QCryptographicHash::Sha256);
    // Sixteen hex digits are the first 8 bytes of the hash, which keeps the file name at a fixed
    // length whatever the path.
    return QString::fromLatin1(hash.toHex().left(16));
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& dataFolder, QString runtimeFolder) {
    if (runtimeFolder.isEmpty())
        runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty())
        runtimeFolder = QDir::tempPath();
    const QString base = QDir(runtimeFolder).filePath(QStringLiteral("torvelin-") + FolderKey(dataFolder));
    socketPath = base + QStringLiteral(".socket");
    lockPath = base + QStringLiteral(".lock");
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server.nextPendingConnection())
            Answer(socket);
    });
}

SingleInstance::~SingleInstance() {
    server.close();
}

bool SingleInstance::TryLock(bool& heldElsewhere) {
    heldElsewhere = false;
    QFile file(lockPath);
    // The lock file has to exist before it is locked. When it cannot be made, heldElsewhere stays
    // false and Claim lets the program start without a lock.
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    std::string error;
    if (lock.Lock(lockPath.toStdString(), std::chrono::milliseconds(0), error))
        return true;
    // True only when the message begins with this text, so TryLock depends on the wording of
    // FileLock's errors. The process number is read from the same message: "process 4711" sets
    // holder to 4711.
    heldElsewhere = error.rfind("in use by another program", 0) == 0;
    static const QRegularExpression process(QStringLiteral("process (\\d+)"));
    const QRegularExpressionMatch match = process.match(QString::fromStdString(error));
    if (match.hasMatch())
        holder = match.captured(1).toLongLong();
    return false;
}

void SingleInstance::Listen() {
    // The lock is ours, so a socket file there is a crashed program's leftover.
    QLocalServer::removeServer(socketPath);
    if (!server.listen(socketPath))
        TORVELIN_LOG("cannot listen on %s: %s", qPrintable(socketPath), qPrintable(server.errorString()));
}

bool SingleInstance::HandOver(const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kStepMs))
        return false;
    QJsonObject message;
    message[QStringLiteral("arguments")] = QJsonArray::fromStringList(arguments);
    message[QStringLiteral("activationToken")] = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    // Compact JSON escapes line breaks inside strings, so the one '\n' at the end marks the whole
    // message for the reader.
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(kStepMs * 5))
        return false;
    QByteArray answer;
    // The answer may come in pieces; each wait starts afresh, and a timeout or a closed connection
    // ends the loop with what has arrived.
    while (!answer.contains('\n') && socket.waitForReadyRead(kStepMs * 5))
        answer += socket.readAll();
    return answer == kAnswer;
}

SingleInstance::Role SingleInstance::Claim(const QStringList& arguments, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Each round tries the lock again, so if the holder ends meanwhile this program becomes First.
    // The deadline is looked at after an attempt, so even a wait of zero makes one full try, and
    // the last try can run past it.
    for (;;) {
        bool heldElsewhere = false;
        if (TryLock(heldElsewhere)) {
            Listen();
            return Role::First;
        }
        // A runtime folder we cannot use must not keep the program from starting.
        if (!heldElsewhere) {
            TORVELIN_LOG("no single-window lock at %s", qPrintable(lockPath));
            return Role::First;
        }
        if (HandOver(arguments))
            return Role::HandedOver;
        // The other program may still be starting, or may just have ended.
        if (std::chrono::steady_clock::now() >= deadline)
            return Role::NoAnswer;
        QThread::msleep(50);
    }
}

void SingleInstance::Answer(QLocalSocket* socket) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto read = [this, socket] {
        // Part of a line stays in the socket until a later readyRead completes it.
        if (!socket->canReadLine())
            return;
        const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
        // The answer goes out before Activated is emitted, so the other program does not wait on
        // whatever the connected slots do.
        socket->write(kAnswer);
        socket->flush();
        socket->disconnectFromServer();
        QStringList arguments;
        for (const QJsonValue& value : message.value(QStringLiteral("arguments")).toArray())
            arguments << value.toString();
        TORVELIN_LOG("a second start on this data folder");
        emit Activated(arguments, message.value(QStringLiteral("activationToken")).toString());
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // The line may have arrived before readyRead was connected, and no further signal would
    // announce it.
    read();
}
