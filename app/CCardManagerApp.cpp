#include "app/CCardManagerApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <system_error>

#include "app/CMainDlg.h"
#include "app/ExitSignals.h"
#include "controls/MessageBoxHandler.h"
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

QString CCardManagerApp::DemoCardPath() {
    return QString::fromStdString((g_appFolder / "demo-card.raw").string());
}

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
    if (!std::filesystem::is_directory(path, ec)) {
        ShowMessage(
            QStringLiteral("The data folder %1 cannot be created.").arg(QString::fromStdString(path)));
        return false;
    }
    g_appFolder = path;
    return true;
}

QString CCardManagerApp::SampleCardPath() {
    QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                               QStringLiteral("torvelin/sample-card.raw"));
    if (!installed.isEmpty())
        return installed;
#ifdef TORVELIN_SAMPLE_CARD
    if (QFileInfo::exists(QStringLiteral(TORVELIN_SAMPLE_CARD)))
        return QStringLiteral(TORVELIN_SAMPLE_CARD);
#endif
    return {};
}

bool CCardManagerApp::MakeDemoCard() {
    const QString demo = DemoCardPath();
    if (QFileInfo::exists(demo))
        return true;
    const QString sample = SampleCardPath();
    if (sample.isEmpty() || !QFile::copy(sample, demo)) {
        ShowMessage(QStringLiteral("The demo card %1 could not be made.").arg(demo));
        return false;
    }
    // The copy of an installed file may come read-only; the demo card is the user's to change.
    QFile::setPermissions(demo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool CCardManagerApp::UseCardImage(const QString& file) {
    std::wstring error;
    std::shared_ptr<SimulatedAdapter> adapter =
        SimulatedAdapter::FromImageFile(QFile::encodeName(file).toStdString(), error);
    if (!adapter) {
        ShowMessage(QStringLiteral("The card image %1 cannot stand in for the adapter: %2")
                        .arg(file, QString::fromStdWString(error)));
        return false;
    }
    auto bus = std::make_shared<SimulatedUsb>();
    bus->AddAdapter(adapter);
    SetUsbStack(bus);
    // The image "arrives" with the program and stays until it ends, unless the adapter vanishes.
    adapterAttached = [adapter] { return adapter->Present(); };
    return true;
}

bool CCardManagerApp::AcceptUsbIds() {
    for (const QString& text : options.usbIds) {
        std::optional<UsbId> id = ParseUsbId(text.toStdString());
        if (!id) {
            ShowMessage(
                QStringLiteral("%1 is no USB id; give it as VID:PID in hexadecimal, for example 058f:9380.")
                    .arg(text));
            return false;
        }
        AddCloneAdapterId(*id);
    }
    return true;
}

bool CCardManagerApp::Prepare() {
    options = ParseCommandLine(arguments);
    if (options.help || !options.error.isEmpty()) {
        std::fprintf(options.help ? stdout : stderr, "%s%s%s", qPrintable(options.error),
                     options.error.isEmpty() ? "" : "\n", qPrintable(UsageText()));
        return false;
    }
    QApplication::setStartDragDistance(kStartDragDistance);
    g_osFamily = 2;
    g_fontFace = ChooseFontFace(options.fontFace).toStdWString();
    if (!ChooseAppFolder() || !AcceptUsbIds())
        return false;
    adapterAttached = [] { return AcceptedAdapterInSysfs(); };
    if (options.demo)
        return MakeDemoCard() && UseCardImage(DemoCardPath());
    if (!options.cardImage.isEmpty())
        return UseCardImage(options.cardImage);
    return true;
}

int CCardManagerApp::InitInstance() {
    // Every message from here on, also those of worker threads, is shown in the skinned box.
    InstallSkinnedMessageBox();
    if (!Prepare())
        return options.help ? 0 : 1;
    CMainDlg::Settings settings;
    settings.adapterAttached = adapterAttached;
    // libusb's events are about real adapters, not about an image standing in for one.
    settings.usbHotplug = options.cardImage.isEmpty() && !options.demo;
    CMainDlg dialog(settings);
    dialog.StartWork();
    ExitSignals exitSignals([&dialog] { dialog.OnExit(); });
    dialog.Run();
    return 0;
}
