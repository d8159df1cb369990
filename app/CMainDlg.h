// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's only window: the skinned background with the reader indicator, the Web, Exit and
// Sleep buttons, two progress bars, the PC browser on the left and the card browser on the right,
// and the tray icon. Every worker thread reports to it through its own messages (AppMessages.h).
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Browsers.h"
#include "app/CTrayIcon.h"
#include "controls/SkinWindow.h"
#include "platform/volumes/Volumes.h"

class CAppMessage;
class CHoverButton;
class CSkinProgress;
class DeviceWatchers;
class QLabel;

enum : int {
    IDC_WEB = 1009,
    IDC_EXIT = 1010,
    IDC_SLEEP = 1011,
    IDC_INDICATOR = 1020,
    IDC_HELP_BUTTON = 1017,
    ID_HELP = 57670,
    IDM_ABOUTBOX = 16,
};

class CMainDlg : public CSkinDialog {
    Q_OBJECT
public:
    struct Settings {
        BrowserFactory browsers = CreateBrowsers;
        // Where removable volumes are looked for; watchVolumes false leaves the monitor off.
        VolumeSettings volumes;
        bool watchVolumes = true;
        int volumeRescanMs = 2000;
        // libusb's arrival and removal events for the real adapter; without them (or when off)
        // the reader is looked for on the slow poll.
        bool usbHotplug = true;
        // A card image stands in for the adapter from the start (--card-image, --demo), and its
        // file.
        bool cardImageAtStart = false;
        QString cardImageFile;
        // How often the reader is looked for (and its removal noticed) without hotplug; 0 never.
        int readerPollMs = 2000;
        // Whether the adapter is still attached, asked by the poll while the reader is present;
        // null: removal is left to the browser's own failures.
        std::function<bool()> adapterAttached;
        // Tells the desktop that a long job ended while the window was hidden; NotifyDesktop by
        // default. False when the desktop has no way to show it.
        std::function<bool(const QString& title, const QString& body)> notify;
        // Asks the user for a card image file; empty when none was chosen. A file dialog by
        // default.
        std::function<QString(QWidget* parent)> chooseCardImage;
    };

    // Builds the window and its children; nothing is read or watched until StartWork.
    CMainDlg();
    explicit CMainDlg(Settings settings, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Lists the PC folders, looks for the reader, empties Temp and starts the watchers. Once.
    void StartWork();

    // Shows the window and runs until Exit. Unlike a dialog's own modal run, hiding the window
    // (Sleep) or closing the last other window does not end it.
    int Run();

    // The commands of the buttons, the indicator and the tray menu.
    void OnCommand(int id);
    void OnWeb();
    void OnSleep();
    // Another start of the program on this data folder: the window comes out of Sleep or the
    // task bar and to the front.
    void BringForward();
    void OnExit();
    void ShowVersionMessage();
    void ShowAboutBox();
    static QString VersionMessage();

    // g_appFolder/Temp: every file directly inside, the program's own extracted and converted
    // copies, is deleted (not put into the user's trash), but for those in keep.
    static void EmptyTempFolder(const std::vector<std::filesystem::path>& keep = {});
    static std::filesystem::path TempFolder();

    // A card image file, or the demo card, stands in for the adapter from now on; the card is
    // read from it. A reader that was there is closed first.
    void OpenCardImage();
    void TryDemoCard();
    void SetCardImageChooser(std::function<QString(QWidget* parent)> chooser) {
        settings.chooseCardImage = std::move(chooser);
    }

    // The broadcasts: the device list changed, the reader went away, a volume came or went.
    void OnDeviceNodesChanged();
    void OnReaderArrived();
    void OnReaderRemoved();
    void OnVolumeArrived(const std::filesystem::path& mountPoint);
    void OnVolumeRemoved(const std::filesystem::path& mountPoint);

    // For the tests and the browsers.
    bool ReaderPresent() const { return readerPresent; }
    bool Hidden() const { return hidden; }
    bool PcBarActive() const { return pcBarActive; }
    bool CardBarActive() const { return cardBarActive; }
    CSkinProgress* PcBar() const { return pcBar; }
    CSkinProgress* CardBar() const { return cardBar; }
    QLabel* Indicator() const { return indicator; }
    CHoverButton* WebButton() const { return webButton; }
    CHoverButton* ExitButton() const { return exitButton; }
    CHoverButton* SleepButton() const { return sleepButton; }
    CTrayIcon& TrayIcon() { return trayIcon; }
    CardBrowser* CardTree() const { return browsers.card; }
    PcBrowser* PcTree() const { return browsers.pc; }
    bool ExitRequested() const { return exitRequested; }
    bool HasExited() const { return exited; }

protected:
    bool event(QEvent* event) override;
    intptr_t OnAppMessage(const CAppMessage& message);
    bool CanStartMove(const QPoint& clientPoint) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Enter: ignored. Escape: empties the Temp folder; ends the dialog only at Exit.
    void accept() override;
    void reject() override;

private:
    void CreateChildren();
    void CloseOtherWindows();
    // Tells the jobs that the program ends and waits for each to stop; every wait a job may have
    // on this thread is given up first. Used by Exit and by the destructor; once.
    void StopJobs();
    void StartWatching();
    void PollReader();
    CSkinProgress* Bar(intptr_t side) const;
    void SetIndicator(bool present);
    // Tab goes as one reads the window: Website, Exit, Sleep, the PC tree, the card tree.
    void PutInTabOrder();
    // A long job (one with a progress bar) of side ended; the desktop hears of it while hidden.
    void LongJobEnded(intptr_t side, bool failed);
    // file (a card image) stands in for the adapter from now on, through use; the one standing in
    // already is read again instead (opened a second time, its own lock would refuse it).
    void UseStandIn(const QString& file, const std::function<bool(std::function<bool()>* attached)>& use);
    // Back from a card image to the card reader.
    void UseCardReader();

    Settings settings;
    Browsers browsers;
    CSkinProgress* pcBar = nullptr;
    CSkinProgress* cardBar = nullptr;
    QLabel* indicator = nullptr;
    QPixmap readerPresentBitmap, readerAbsentBitmap;
    CHoverButton* webButton = nullptr;
    CHoverButton* exitButton = nullptr;
    CHoverButton* sleepButton = nullptr;
    CTrayIcon trayIcon{160};
    QTimer paintTimer;
    std::unique_ptr<DeviceWatchers> watchers;

    bool readerPresent = false;
    bool detecting = false;
    bool exitRequested = false;
    bool pcBarActive = false;
    bool cardBarActive = false;
    bool hidden = false;
    // Sleep minimised the window because the desktop has no notification area.
    bool minimisedForSleep = false;
    bool exiting = false;
    // A card image stands in for the adapter; the reader's stack and presence test to go back to.
    bool imageStandsIn = false;
    QString standInFile;
    std::shared_ptr<UsbStack> readerStack;
    std::function<bool()> readerAttached;
    bool exited = false;
    bool workStarted = false;
    // A job with a counted progress bar runs on that side.
    bool longJob[2] = {false, false};
    bool jobsStopped = false;
};
