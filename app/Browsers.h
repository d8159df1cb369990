// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window asks of its two browsers. CCardTree and CPcTree implement these; the
// main window knows them only through this, so that it can be run with stand-ins too.
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/volumes/Volumes.h"

class QWidget;
class UsbStack;

class CardBrowser {
public:
    virtual ~CardBrowser() = default;
    // The browser's window, a child of the main window.
    virtual QWidget* Window() = 0;
    // Ends by sending WM_APP_READER_PRESENT or WM_APP_READER_ABSENT; true when the reader is there.
    virtual bool CheckReader() = 0;
    // The reader went away: close it, empty the tree, send WM_APP_READER_ABSENT.
    virtual void ReaderRemoved() = 0;
    // Starts the card-read job on a worker thread.
    virtual void StartCardRead() = 0;
    // At exit, first: jobs stop at their next step from now on. Called before the waits on the
    // GUI thread are given up, so that no job runs on unchecked in between; must not block.
    virtual void MarkTerminating() {}
    // At exit: marks the browser terminating and waits for every job it started to stop.
    virtual void TerminateWorker() = 0;
    virtual void RebuildList() = 0;
    virtual void Enable(bool enable) = 0;
    // What the empty card area offers while no reader is there: a card image chosen by the user,
    // or the demo card, standing in for the adapter.
    // From now on the reader is looked for on usb (an image standing in for the adapter).
    virtual void UseUsbStack(std::shared_ptr<UsbStack> usb) { (void)usb; }
    virtual void SetCardSourceCommands(std::function<void()> openCardImage,
                                       std::function<void()> tryDemoCard) {
        (void)openCardImage;
        (void)tryDemoCard;
    }
    // "Use the card reader", offered while imageOpen says an image stands in for the adapter.
    virtual void SetCardReaderCommand(std::function<void()> useCardReader, std::function<bool()> imageOpen) {
        (void)useCardReader;
        (void)imageOpen;
    }
    // Restore Card with the image in file (a kept state's, say), after its questions.
    virtual void RestoreCardFrom(const std::filesystem::path& file) { (void)file; }
};

class PcBrowser {
public:
    virtual ~PcBrowser() = default;
    virtual QWidget* Window() = 0;
    // Inserts "PC Databases" and sets the tooltip colours.
    virtual void AddRoot() = 0;
    virtual void FillDatabases(bool drivesOnly) = 0;
    // A removable volume was mounted / unmounted there.
    virtual void DriveArrived(const std::filesystem::path& mountPoint) = 0;
    virtual void DriveRemoved(const std::filesystem::path& mountPoint) = 0;
    virtual void Enable(bool enable) = 0;
    // As the card browser's.
    virtual void MarkTerminating() {}
    // What a kept state's "Restore Card to This State" does with the state's file.
    virtual void SetRestoreCardCommand(std::function<void(const std::filesystem::path& file)> restore) {
        (void)restore;
    }
    // At exit: waits for every job it started to stop.
    virtual void TerminateWorker() = 0;
};

// The two browsers with their scrollbars, made as children of the main window at their places;
// either may be null (the main window then leaves its side empty). Qt's parent owns the windows.
struct Browsers {
    CardBrowser* card = nullptr;
    PcBrowser* pc = nullptr;
};
using BrowserFactory = std::function<Browsers(QWidget* mainWindow)>;

// The program's browsers: CCardTree (control 1001 at 366,180, scrollbar 1007 at 659,178) and
// CPcTree (control 1000 at 30,180, scrollbar 1008 at 323,178), card first, both drop targets.
Browsers CreateBrowsers(QWidget* mainWindow);
// The same, with the PC browser's removable volumes looked for where volumes says.
Browsers CreateBrowsersWithVolumes(QWidget* mainWindow, const VolumeSettings& volumes);
