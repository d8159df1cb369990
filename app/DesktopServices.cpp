// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>
#include <system_error>

#include "app/DragData.h"
#include "platform/MessageBox.h"

#ifndef TORVELIN_WEB_ADDRESS
#define TORVELIN_WEB_ADDRESS "https://torvelin.org/"
#endif

namespace {

const QString kUDisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString kUDisksManager = QStringLiteral("/org/freedesktop/UDisks2/Manager");

void ShowMessage(const QString& text) {
    AppMessageBox(text.toStdWString(), MB_OK);
}

// A D-Bus call that may take as long as a format does; the GUI keeps running while it waits.
QDBusMessage CallAndWait(const QDBusMessage& call) {
    QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(call, 30 * 60 * 1000);
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.reply();
}

QDBusMessage UDisksCall(const QString& object, const QString& interface, const QString& method,
                        const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kUDisksService, object, interface, method);
    call.setArguments(arguments);
    return CallAndWait(call);
}

// The UDisks object of a block device, or empty.
QString UDisksBlockObject(const QString& device) {
    QVariantMap devspec{{QStringLiteral("path"), device}};
    QDBusMessage reply = UDisksCall(kUDisksManager, QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                    QStringLiteral("ResolveDevice"), {devspec, QVariantMap()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    return paths.isEmpty() ? QString() : paths.first().path();
}

QString UDisksProperty(const QString& object, const QString& interface, const QString& name) {
    QDBusMessage reply = UDisksCall(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

bool FormatWithGnomeDisks(const QString& program, const QString& device) {
    QProcess process;
    // Arguments as a list: the device name never passes through a shell.
    process.start(program, {QStringLiteral("--block-device"), device, QStringLiteral("--format-device")});
    if (!process.waitForStarted()) {
        ShowMessage(QStringLiteral("GNOME Disks could not be started."));
        return false;
    }
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool FormatWithUDisks(const QString& device) {
    QString object = UDisksBlockObject(device);
    if (object.isEmpty()) {
        ShowMessage(
            QStringLiteral("The drive %1 is not known to UDisks and cannot be formatted.").arg(device));
        return false;
    }
    const QString block = QStringLiteral("org.freedesktop.UDisks2.Block");
    const QString filesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
    QString label = UDisksProperty(object, block, QStringLiteral("IdLabel"));
    // A mounted filesystem cannot be formatted; an unmount that fails shows up in the format's error.
    UDisksCall(object, filesystem, QStringLiteral("Unmount"), {QVariantMap()});
    QVariantMap options;
    if (!label.isEmpty())
        options.insert(QStringLiteral("label"), label);
    QDBusMessage reply =
        UDisksCall(object, block, QStringLiteral("Format"), {QStringLiteral("vfat"), options});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ShowMessage(
            QStringLiteral("The drive %1 could not be formatted: %2").arg(device, reply.errorMessage()));
        return false;
    }
    UDisksCall(object, filesystem, QStringLiteral("Mount"), {QVariantMap()});
    return true;
}

bool UDisksAvailable() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    auto registered = bus.interface()->isServiceRegistered(kUDisksService);
    if (registered.isValid() && registered.value())
        return true;
    // UDisks is usually started on demand.
    auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kUDisksService);
}

}  // namespace

QString WebAddress() {
    return QStringLiteral(TORVELIN_WEB_ADDRESS);
}

QString NoBrowserMessage() {
    return QStringLiteral(
               "No web browser was found to open %1. Install one (for example firefox-esr) and try again.")
        .arg(WebAddress());
}

namespace {
// Hands url to the desktop's opener; failure, the message for it. xdg-open answers non-zero when
// it finds no program for the address; the window does not wait for it.
void OpenWithDesktop(const QUrl& url, const QString& failure, std::function<void(bool opened)> done) {
    auto finish = [done, failure](bool opened) {
        if (!opened)
            ShowMessage(failure);
        if (done)
            done(opened);
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // A sandbox may still open it through its own services.
        finish(QDesktopServices::openUrl(url));
        return;
    }
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process,
                     [process, finish](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         finish(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, finish](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         finish(false);
                     });
    // Arguments as a list: the address never passes through a shell. Encoded, a folder whose name
    // is not UTF-8 reaches the opener as its own bytes.
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}
}  // namespace

void OpenWebAddress(std::function<void(bool opened)> done) {
    OpenWithDesktop(QUrl(WebAddress()), NoBrowserMessage(), std::move(done));
}

QString NoFileManagerMessage(const std::filesystem::path& folder) {
    return QStringLiteral("No file manager was found to open %1.").arg(QFile::decodeName(folder.c_str()));
}

void OpenFolderInFileManager(const std::filesystem::path& folder, std::function<void(bool opened)> done) {
    OpenWithDesktop(FileUrl(folder), NoFileManagerMessage(folder), std::move(done));
}

bool MoveFileToTrash(const std::filesystem::path& file, bool deleteIfNoTrash) {
    QString name = QString::fromStdString(file.string());
    // Without the data folder the library cannot set up the home trash and puts the file into
    // "files" under the working folder instead; with the folder in place it does it right.
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        QDir().mkpath(dataHome);
    QString inTrash;
    if (QFile::moveToTrash(name, &inTrash)) {
        if (QFileInfo(inTrash).isAbsolute())
            return true;
        // Landed in that stray trash after all: put it back and drop the stray record.
        QFileInfo stray(inTrash);
        QFile::rename(stray.absoluteFilePath(), name);
        QFile::remove(stray.absoluteDir().absoluteFilePath(QStringLiteral("../info/") + stray.fileName() +
                                                           QStringLiteral(".trashinfo")));
        // Only when empty: a folder of the user's that happens to have these names stays.
        QDir().rmdir(stray.absoluteDir().absoluteFilePath(QStringLiteral("../info")));
        QDir().rmdir(stray.absolutePath());
    }
    std::error_code ec;
    if (deleteIfNoTrash)
        std::filesystem::remove(file, ec);
    return !std::filesystem::exists(std::filesystem::symlink_status(file, ec));
}

DriveFormatter AvailableDriveFormatter() {
    if (!QStandardPaths::findExecutable(QStringLiteral("gnome-disks")).isEmpty())
        return DriveFormatter::GnomeDisks;
    if (UDisksAvailable())
        return DriveFormatter::UDisks;
    return DriveFormatter::None;
}

QString NoFormatterMessage() {
    return QStringLiteral(
        "Formatting a drive needs GNOME Disks or UDisks. Install the package gnome-disk-utility (or "
        "udisks2) and try again.");
}

bool FormatDrive(const QString& device) {
    switch (AvailableDriveFormatter()) {
        case DriveFormatter::GnomeDisks:
            return FormatWithGnomeDisks(QStandardPaths::findExecutable(QStringLiteral("gnome-disks")),
                                        device);
        case DriveFormatter::UDisks:
            return FormatWithUDisks(device);
        case DriveFormatter::None:
            break;
    }
    ShowMessage(NoFormatterMessage());
    return false;
}
