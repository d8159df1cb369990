// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DragData.h"

#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

// Packs files into drag data and reads them back from a drop. MakeDragData stores the window's
// identity beside the file list, and CarriesIdentityOf compares that entry with a freshly built
// one to recognise a drag from the same window.
const QString kFmtLocalFile = QStringLiteral("FerryLocalFile");
const QString kFmtOnlineFile = QStringLiteral("FerryOnlineFile");

QUrl FileUrl(const std::filesystem::path& file) {
    const QByteArray bytes = QByteArray::fromStdString(file.native());
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

std::filesystem::path FilePath(const QUrl& url) {
    // The path is taken still encoded, so %FF turns straight into byte 0xFF without passing
    // through text.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QByteArray WindowIdentity(const QWidget* mainWindow) {
    QByteArray identity;
    QDataStream out(&identity, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Two 64-bit numbers, 16 bytes in all; a null window is written as id 0.
    out << quint64(::getpid()) << quint64(mainWindow ? mainWindow->winId() : 0);
    return identity;
}

bool CarriesIdentityOf(const QMimeData* data, const QString& format, const QWidget* mainWindow) {
    return data && mainWindow && data->hasFormat(format) && data->data(format) == WindowIdentity(mainWindow);
}

QMimeData* MakeDragData(const QString& format, const QWidget* mainWindow,
                        const std::vector<std::filesystem::path>& files) {
    auto* data = new QMimeData;
    data->setData(format, WindowIdentity(mainWindow));
    QList<QUrl> urls;
    for (const auto& file : files) urls.append(FileUrl(file));
    data->setUrls(urls);
    return data;
}

std::vector<std::filesystem::path> DroppedFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files.emplace_back(FilePath(url));
    }
    return files;
}
