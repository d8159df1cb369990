// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program asks of the desktop: opening the vendor's web address, the trash, formatting a
// removable drive.
#include <QString>
#include <filesystem>
#include <functional>

// The vendor's web address, a build setting (TORVELIN_WEB_ADDRESS).
QString WebAddress();
// Opens the address in the user's browser. Where none is found (no xdg-open, or xdg-open finds no
// browser), the user is told so with NoBrowserMessage. done, when given, learns on the GUI thread
// whether a browser took the address.
void OpenWebAddress(std::function<void(bool opened)> done = {});
QString NoBrowserMessage();

// Opens folder in the desktop's file manager, as OpenWebAddress does the web address; where none
// is found the user is told so with NoFileManagerMessage.
void OpenFolderInFileManager(const std::filesystem::path& folder, std::function<void(bool opened)> done = {});
QString NoFileManagerMessage(const std::filesystem::path& folder);

// Moves a file to the freedesktop trash; a file the trash cannot take (no trash on that
// filesystem) is deleted instead when deleteIfNoTrash is set. False when the file is still there.
bool MoveFileToTrash(const std::filesystem::path& file, bool deleteIfNoTrash);

// Which formatter the machine has; the first one found is used.
enum class DriveFormatter { GnomeDisks, UDisks, None };
DriveFormatter AvailableDriveFormatter();

// Formats the block device (for example /dev/sdb1) after the caller has asked the user: through
// GNOME Disks' own format dialog when it is installed, else through UDisks (unmount, FAT format
// keeping the label, mount again). Waits for the end while the window keeps repainting. Failures
// and a machine with neither tool get a message; false then.
bool FormatDrive(const QString& device);

// The message a machine with no formatter gets.
QString NoFormatterMessage();
