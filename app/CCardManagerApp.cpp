// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CCardManagerApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <system_error>

#include "app/CMainDlg.h"
#include "app/CardSources.h"
#include "app/ExitSignals.h"
#include "app/SingleInstance.h"
#include "controls/MessageBoxHandler.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "platform/usb/AdapterPresence.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"
#include "platform/usb/UsbIds.h"

namespace {
// Our drag threshold, for this program only.
constexpr int kStartDragDistance = 8;

void ShowMessage(const QString& text) {
    AppMessageBox(text.toStdWString(), MB_OK);
}
}  // namespace

CCardManagerApp::CCardManagerApp(QStringList args) : arguments(std::move(args)) {}

bool CCardManagerApp::ChooseAppFolder() {
    QString folder = options.dataDir;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty()) {
        ShowMessage(QStringLiteral("There is no folder for Torvelin's data; start it with --data-dir DIR."));
        return false;
    }
    std::filesystem::path path = QDir(folder).absolutePath().toStdString();
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path)) {
        // The cause too: a file of that name, a folder above it that cannot be written.
        std::string why = WhyNotAFolder(path);
        if (why.empty())
            why = ec ? ec.message() : "it is not a folder";
        ShowMessage(QStringLiteral("The data folder %1 cannot be created: %2.")
                        .arg(QString::fromStdString(path), QString::fromStdString(why)));
        return false;
    }
    g_appFolder = path;
    WarnOfUnwritableFolder();
    return true;
}

void CCardManagerApp::WarnOfUnwritableFolder() {
    // Saves copied off the card go through Temp first; without it every copy fails later, and
    // not for the reason a later message could name.
    for (const std::filesystem::path& folder : {g_appFolder, g_appFolder / "Saves", g_appFolder / "Temp"}) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string why = ec ? ec.message() : platform::WhyFolderNotWritable(folder);
        if (why.empty())
            continue;
        ShowMessage(UnwritableFolderMessage(QString::fromStdString(folder.string()), QString::fromStdString(why)));
        return;
    }
}

QString CCardManagerApp::UnwritableFolderMessage(const QString& folder, const QString& why) {
    return QStringLiteral("The folder %1 cannot be written: %2.\n\nTorvelin keeps its saves and the copies it "
                          "makes of card saves there: none can be made. Make the folder writable, or start "
                          "Torvelin with --data-dir DIR to use another one.")
        .arg(folder, why);
}

QString CCardManagerApp::SampleCardPath() {
    return ::SampleCardPath();
}

bool CCardManagerApp::AcceptUsbIds() {
    // ParseCommandLine refused an id that does not parse.
    for (const QString& text : options.usbIds)
        if (std::optional<UsbId> id = ParseUsbId(text.toStdString()))
            AddCloneAdapterId(*id);
    return true;
}

bool CCardManagerApp::PrepareFolder() {
    options = ParseCommandLine(arguments);
    if (options.help || !options.error.isEmpty()) {
        std::fprintf(options.help ? stdout : stderr, "%s%s%s", qPrintable(options.error),
                     options.error.isEmpty() ? "" : "\n", qPrintable(UsageText()));
        return false;
    }
    QApplication::setStartDragDistance(kStartDragDistance);
    g_osFamily = 2;
    g_fontFace = ChooseFontFace(options.fontFace).toStdWString();
    return ChooseAppFolder() && AcceptUsbIds();
}

bool CCardManagerApp::PrepareStandIn() {
    adapterAttached = [] { return AcceptedAdapterInSysfs(); };
    if (options.demo)
        return UseDemoCard(&adapterAttached);
    if (!options.cardImage.isEmpty())
        return UseCardImage(options.cardImage, &adapterAttached);
    return true;
}

bool CCardManagerApp::Prepare() {
    return PrepareFolder() && PrepareStandIn();
}

int CCardManagerApp::InitInstance() {
    // Every message from here on, also those of worker threads, is shown in the skinned box.
    InstallSkinnedMessageBox();
    if (!PrepareFolder())
        return options.help ? 0 : 1;
    // Before the stand-in is opened: the running program holds its image.
    SingleInstance instance(g_appFolder);
    switch (instance.Claim(arguments)) {
        case SingleInstance::Role::HandedOver:
            return 0;
        case SingleInstance::Role::NoAnswer:
            ShowMessage(QStringLiteral("Torvelin already runs on the data folder %1%2, but its window does not answer.")
                            .arg(QString::fromStdString(g_appFolder.string()),
                                 instance.Holder() > 0 ? QStringLiteral(" (process %1)").arg(instance.Holder())
                                                       : QString()));
            return 1;
        case SingleInstance::Role::First:
            break;
    }
    if (!PrepareStandIn())
        return 1;
    CMainDlg::Settings settings;
    settings.adapterAttached = adapterAttached;
    // libusb's events are about real adapters, not about an image standing in for one.
    settings.usbHotplug = options.cardImage.isEmpty() && !options.demo;
    settings.cardImageAtStart = !settings.usbHotplug;
    settings.cardImageFile = options.demo ? DemoCardPath() : options.cardImage;
    CMainDlg dialog(settings);
    QObject::connect(&instance, &SingleInstance::Activated, &dialog,
                     [&dialog](const QStringList&, const QString& activationToken) {
                         // Wayland lets a window come forward with the token of the start that asked.
                         if (!activationToken.isEmpty())
                             qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
                         dialog.BringForward();
                     });
    dialog.StartWork();
    ExitSignals exitSignals([&dialog] { dialog.OnExit(); });
    dialog.Run();
    return 0;
}
