#include "app/CCardManagerApp.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <system_error>

#include "app/CMainDlg.h"
#include "controls/MessageBoxHandler.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"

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

bool CCardManagerApp::UseCardImage(const QString&) {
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
    InstallSkinnedMessageBox();
    if (!ChooseAppFolder())
        return false;
    if (!options.cardImage.isEmpty())
        return UseCardImage(options.cardImage);
    return true;
}

int CCardManagerApp::InitInstance() {
    if (!Prepare())
        return options.help ? 0 : 1;
    CMainDlg dialog;
    dialog.exec();
    return 0;
}
