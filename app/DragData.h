// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data of a drag out of either browser. Besides the file list that file managers read, it
// carries a private entry naming the browser it came from ("FerryLocalFile" for the PC browser,
// "FerryOnlineFile" for the card browser) with an identity of the program's main window: the
// process id and the window id, which no other running copy can have.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <vector>

class QMimeData;
class QUrl;
class QWidget;

extern const QString kFmtLocalFile;
extern const QString kFmtOnlineFile;

// A file's address from its name's bytes, and back: percent-encoded bytes, as file managers
// write them, so that a name that is not valid UTF-8 (byte 0xFF) names the same file again.
QUrl FileUrl(const std::filesystem::path& file);
std::filesystem::path FilePath(const QUrl& url);

// The identity of mainWindow in this process.
QByteArray WindowIdentity(const QWidget* mainWindow);

// True when data has an entry of format holding exactly mainWindow's identity.
bool CarriesIdentityOf(const QMimeData* data, const QString& format, const QWidget* mainWindow);

// The drag data: format with mainWindow's identity, and the files as the file manager's list.
QMimeData* MakeDragData(const QString& format, const QWidget* mainWindow,
                        const std::vector<std::filesystem::path>& files);

// The local files of the data's file list, in order; other addresses are left out.
std::vector<std::filesystem::path> DroppedFiles(const QMimeData* data);
