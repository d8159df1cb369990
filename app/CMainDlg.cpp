// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CMainDlg.h"

#include <malloc.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/AppMessages.h"
#include "app/CardSources.h"
#include "app/DesktopNotifier.h"
#include "app/DesktopServices.h"
#include "app/DeviceWatchers.h"
#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "controls/CSkinMenu.h"
#include "controls/CSkinProgress.h"
#include "controls/MessageBoxHandler.h"
#include "platform/DebugLog.h"
#include "platform/FileIdentity.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "platform/usb/AdapterPresence.h"
#include "platform/usb/Usb.h"
#include "res/Resources.h"
#include "res/StringTable.h"

namespace {
// Runs the main window and joins the two save trees, the card reader and the tray icon. StartWork
// fills the PC side, looks for a reader and only then starts the watchers, whose callbacks lead to
// the trees. News from the trees comes back as application messages, which OnAppMessage turns into
// bar movements, the reader picture and readerPresent. Opening a card image changes the USB stack
// under the card tree until UseCardReader goes back to the reader. OnExit stops the jobs first and
// ends the dialog last, which lets Run return.
constexpr int kMoveBandBottom = 100;

// The same file, whatever the names (links, relative paths); false when either is missing.
bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    return platform::SameFile(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString());
}
}  // namespace

CMainDlg::CMainDlg() : CMainDlg(Settings{}) {}

// The members read settings, not s, because s has been moved from. This holds only while settings
// is declared ahead of imageStandsIn and standInFile in the class, since members are built in the
// order of their declaration.
CMainDlg::CMainDlg(Settings s, QWidget* parent)
    : CSkinDialog(148, parent),
      settings(std::move(s)),
      imageStandsIn(settings.cardImageAtStart),
      standInFile(settings.cardImageFile) {
    // Settings that bring their own notifier or file chooser keep them; these defaults only fill
    // the gaps, so both can be called later without a test.
    if (!settings.notify)
        settings.notify = [](const QString& title, const QString& body) {
            return NotifyDesktop(title, body);
        };
    if (!settings.chooseCardImage)
        settings.chooseCardImage = [](QWidget* parent) {
            return QFileDialog::getOpenFileName(
                parent, QStringLiteral("Open card image"), QDir::homePath(),
                QStringLiteral("Card images (*.raw *.gcp *.mci *.bin);;All files (*)"));
        };
    RestoreMainWindowMessages();
    SetMainWindowTarget(this);
    CreateChildren();
}

CMainDlg::~CMainDlg() {
    // Destroyed without Exit (a test, an error): the jobs still end before their trees go.
    StopJobs();
    if (watchers)
        watchers->Stop();
    trayIcon.SetIcon(0u);
    // Another window may have become the target in the meantime; it keeps its messages.
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
}

void CMainDlg::CreateChildren() {
    pcBar = new CSkinProgress(90, 147, 198, 197, this);
    cardBar = new CSkinProgress(426, 147, 196, 199, this);
    pcBar->Place();
    cardBar->Place();

    // Both pictures must be loaded before the first SetIndicator below, which picks one of them.
    readerPresentBitmap = LoadSkinBitmap(206u);
    readerAbsentBitmap = LoadSkinBitmap(205u);
    setWindowTitle(QStringLiteral("Torvelin for Game Cube"));

    webButton = new CHoverButton(L"WEBU", L"WEBH", L"WEBD", this);
    sleepButton = new CHoverButton(L"SLEEPU", L"SLEEPH", L"SLEEPD", this);
    exitButton = new CHoverButton(L"EXITU", L"EXITH", L"EXITD", this);
    // Reached by Tab, not taken by a click: a click on a button leaves the keys in the tree.
    for (CHoverButton* b : {webButton, sleepButton, exitButton}) {
        b->LoadSkin();
        b->setFocusPolicy(Qt::TabFocus);
        b->SetShowsFocus(true);
    }
    connect(webButton, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_WEB); });
    connect(sleepButton, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_SLEEP); });
    connect(exitButton, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_EXIT); });

    setWindowIcon(QIcon(IconResourcePath(195)));

    // Without a factory both trees stay null, and a factory may also leave one out. That is why
    // later uses test the pointers first.
    browsers = settings.browsers ? settings.browsers(this) : Browsers{};
    if (browsers.card) {
        browsers.card->SetCardSourceCommands([this] { OpenCardImage(); }, [this] { TryDemoCard(); });
        browsers.card->SetCardReaderCommand([this] { UseCardReader(); }, [this] { return imageStandsIn; });
        // A restore chosen in the PC tree is carried out by the card tree. The function holds a
        // plain pointer to the card tree, so it must not be called once that tree is gone.
        if (browsers.pc)
            browsers.pc->SetRestoreCardCommand(
                [card = browsers.card](const std::filesystem::path& file) { card->RestoreCardFrom(file); });
    }

    // The size of the background and its rounded corners come with the skin (CSkinDialog).
    trayIcon.SetNotificationWnd(this, WM_TRAY_NOTIFY);
    connect(&trayIcon, &CTrayIcon::command, this, [this](int id) { OnCommand(id); });
    trayIcon.SetIcon(159u);
    hidden = false;

    if (browsers.pc)
        browsers.pc->AddRoot();
    PutInTabOrder();

    webButton->setGeometry(42, 17, 138, 34);
    exitButton->setGeometry(526, 17, 138, 34);
    sleepButton->setGeometry(526, 51, 138, 34);
    indicator = new QLabel(this);
    indicator->setGeometry(252, 0, 196, 131);
    // Presses and double-clicks on the picture reach the window (moving, version message).
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetIndicator(false);

    // An interval of 200 ms repaints the whole window five times a second.
    paintTimer.setInterval(200);
    connect(&paintTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    paintTimer.start();
}

void CMainDlg::StartWork() {
    // The flag is set before the work begins, so a second call returns at once even if it comes
    // while the first is still filling the lists.
    if (std::exchange(workStarted, true))
        return;
    if (browsers.pc)
        browsers.pc->FillDatabases(false);
    // The fill's working copies of every label are gone now; a large collection leaves their
    // memory with the process unless it is handed back.
    malloc_trim(0);
    if (browsers.card)
        browsers.card->CheckReader();
    EmptyTempFolder();
    // The watchers are made last, so none of their callbacks can come while the databases are
    // being filled.
    StartWatching();
}

void CMainDlg::StopJobs() {
    // OnExit and the destructor both come here; whichever is first does the work, and the other
    // finds it done.
    if (std::exchange(jobsStopped, true))
        return;
    // Jobs learn first that the program ends, so that none runs on once it no longer waits for
    // this thread.
    if (browsers.card)
        browsers.card->MarkTerminating();
    if (browsers.pc)
        browsers.pc->MarkTerminating();
    // No worker may wait for this thread from now on: pending questions are answered No and
    // pending messages are dropped, so that the joins below always end.
    AbandonPendingMessageBoxes();
    AbandonMainWindowMessages();
    if (browsers.card)
        browsers.card->TerminateWorker();
    if (browsers.pc)
        browsers.pc->TerminateWorker();
}

void CMainDlg::StartWatching() {
    // The options are given by position, so their order has to follow the fields of
    // DeviceWatchers::Options.
    DeviceWatchers::Options options{settings.usbHotplug, settings.readerPollMs, settings.watchVolumes,
                                    settings.volumes, settings.volumeRescanMs};
    DeviceWatchers::Handlers handlers;
    handlers.reader = [this](bool arrived) {
        if (exiting)
            return;
        arrived ? OnReaderArrived() : OnReaderRemoved();
    };
    handlers.poll = [this] { PollReader(); };
    handlers.volume = [this](bool arrived, const std::filesystem::path& mountPoint) {
        arrived ? OnVolumeArrived(mountPoint) : OnVolumeRemoved(mountPoint);
    };
    watchers = std::make_unique<DeviceWatchers>(std::move(options), std::move(handlers));
    watchers->Start();
}

// The poll works both ways. With no reader present it looks for one; with one present it asks
// adapterAttached whether it is still there. If no such test is set, the poll does not report a
// removal.
void CMainDlg::PollReader() {
    if (!readerPresent) {
        OnDeviceNodesChanged();
        return;
    }
    if (settings.adapterAttached && !settings.adapterAttached())
        OnReaderRemoved();
}

void CMainDlg::OnDeviceNodesChanged() {
    if (detecting || readerPresent || !browsers.card)
        return;
    // Should CheckReader let events run, a poll may lead back here; the flag turns that nested
    // call away instead of starting a second detection inside the first.
    detecting = true;
    browsers.card->CheckReader();
    detecting = false;
}

void CMainDlg::OpenCardImage() {
    const QString file = settings.chooseCardImage(this);
    if (file.isEmpty())
        return;
    // The function takes file by reference, which holds because UseStandIn calls it before
    // returning and does not keep it.
    UseStandIn(file, [&file](std::function<bool()>* attached) { return UseCardImage(file, attached); });
}

void CMainDlg::TryDemoCard() {
    UseStandIn(DemoCardPath(), [](std::function<bool()>* attached) { return UseDemoCard(attached); });
}

// Puts an image in the place of the card reader. The function use installs the image's USB stack
// and fills attached with the test for its presence. If it returns false, the remembered source,
// its file and the presence test stay as they were.
void CMainDlg::UseStandIn(const QString& file,
                          const std::function<bool(std::function<bool()>* attached)>& use) {
    if (!browsers.card || exiting)
        return;
    // The card tree is told that its reader is gone while the stack it was reached through is
    // still the current one.
    if (readerPresent)
        browsers.card->ReaderRemoved();
    // The image already in use needs no new stack; detection simply runs again. Files are
    // compared, not names, so a link to the image counts as the same one.
    if (imageStandsIn && SameFile(file, standInFile)) {
        OnDeviceNodesChanged();
        return;
    }
    std::function<bool()> attached;
    // Read before use runs, because afterwards CurrentUsbStack gives the image's stack.
    const std::shared_ptr<UsbStack> before = CurrentUsbStack();
    if (!use(&attached))
        return;
    // The card reader's stack, kept to go back to.
    if (!imageStandsIn) {
        // Saved only on the step from reader to image. Going from the reader to image A and then
        // to image B keeps what was saved at A; saving again at B would put A's stack here, and
        // UseCardReader would return to A.
        readerStack = before;
        readerAttached = settings.adapterAttached;
    }
    imageStandsIn = true;
    standInFile = file;
    browsers.card->UseUsbStack(CurrentUsbStack());
    settings.adapterAttached = std::move(attached);
    OnDeviceNodesChanged();
}

void CMainDlg::UseCardReader() {
    if (!browsers.card || exiting || !imageStandsIn)
        return;
    if (readerPresent)
        browsers.card->ReaderRemoved();
    // An image given at start-up leaves no reader stack: a fresh one reaches the real adapter.
    SetUsbStack(readerStack);
    browsers.card->UseUsbStack(CurrentUsbStack());
    // readerAttached is empty when the program began with an image or the settings brought no
    // test. The search in sysfs then takes its place, so that the poll can still notice a removal.
    settings.adapterAttached = readerAttached ? readerAttached : [] { return AcceptedAdapterInSysfs(); };
    imageStandsIn = false;
    standInFile.clear();
    OnDeviceNodesChanged();
}

void CMainDlg::OnReaderArrived() {
    if (browsers.card)
        browsers.card->CheckReader();
}

void CMainDlg::OnReaderRemoved() {
    if (browsers.card)
        browsers.card->ReaderRemoved();
}

void CMainDlg::OnVolumeArrived(const std::filesystem::path& mountPoint) {
    if (browsers.pc && !exiting)
        browsers.pc->DriveArrived(mountPoint);
}

void CMainDlg::OnVolumeRemoved(const std::filesystem::path& mountPoint) {
    if (browsers.pc && !exiting)
        browsers.pc->DriveRemoved(mountPoint);
}

void CMainDlg::LongJobEnded(intptr_t side, bool failed) {
    // WM_APP_PROGRESS_BEGIN sets the mark, with index 1 for the card and 0 for the PC. It is
    // cleared even when no notice follows, so that a later short job on the same side is not
    // announced as a long one. A notice is sent only while the window is asleep, when the bars
    // cannot be seen.
    const bool wasLong = std::exchange(longJob[side == SIDE_CARD], false);
    if (!wasLong || !hidden || exiting)
        return;
    const QString where = side == SIDE_CARD ? QStringLiteral("the card") : QStringLiteral("the PC folders");
    const QString body = failed
                             ? QStringLiteral("The work on %1 failed; Torvelin's window says why.").arg(where)
                             : QStringLiteral("The work on %1 has ended.").arg(where);
    settings.notify(QStringLiteral("Torvelin"), body);
}

CSkinProgress* CMainDlg::Bar(intptr_t side) const {
    return side == SIDE_CARD ? cardBar : pcBar;
}

void CMainDlg::SetIndicator(bool present) {
    indicator->setPixmap(present ? readerPresentBitmap : readerAbsentBitmap);
}

bool CMainDlg::event(QEvent* event) {
    if (CAppMessage::IsAppMessage(event)) {
        auto* message = static_cast<CAppMessage*>(event);
        // The return value of event only says that the message was handled, so the answer travels
        // back in the message itself.
        message->result = OnAppMessage(*message);
        return true;
    }
    return CSkinDialog::event(event);
}

intptr_t CMainDlg::OnAppMessage(const CAppMessage& m) {
    // Read as the side before the kind of message is known. The reader, enable and tray messages
    // do not use side or active, so it does no harm that their lParam may mean something else.
    const intptr_t side = m.lParam;
    // A reference, so the cases below set the flag of the bar they are working on.
    bool& active = side == SIDE_CARD ? cardBarActive : pcBarActive;
    switch (m.Message()) {
        case WM_APP_BUSY_BEGIN:
            active = true;
            Bar(side)->Reset();
            Bar(side)->StartAnimation();
            break;
        case WM_APP_WORK_END:
            Bar(side)->Reset();
            active = false;
            LongJobEnded(side, m.wParam == kJobFailed);
            break;
        case WM_APP_READER_PRESENT:
            // A repeated report must not start a second read of the card.
            if (readerPresent)
                break;
            SetIndicator(true);
            if (browsers.card)
                browsers.card->StartCardRead();
            readerPresent = true;
            break;
        case WM_APP_READER_ABSENT:
            readerPresent = false;
            SetIndicator(false);
            break;
        case WM_APP_PROGRESS_BEGIN:
            // Only counted work is marked as long. Work begun with WM_APP_BUSY_BEGIN sets no mark
            // and so ends without a desktop notice.
            longJob[side == SIDE_CARD] = true;
            active = true;
            Bar(side)->SetCountedMode(100);
            Bar(side)->Reset();
            break;
        case WM_APP_PROGRESS:
            if (side == SIDE_CARD && cardBarActive)
                cardBar->SetPercent(static_cast<unsigned>(m.wParam));
            else if (pcBarActive)
                pcBar->SetPercent(static_cast<unsigned>(m.wParam));
            break;
        case WM_APP_CARD_ENABLE:
            if (browsers.card)
                browsers.card->Enable(m.wParam != 0);
            break;
        case WM_TRAY_NOTIFY:
            trayIcon.OnTrayNotification(m.wParam, m.lParam);
            break;
        default:
            return 0;
    }
    return 1;
}

int CMainDlg::Run() {
    // While the main window is asleep in the tray, closing the last visible window would otherwise
    // make Qt quit the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    PlaceOnScreen();
    show();
    // The first turn of the event loop after show() comes once the window has been drawn.
    QTimer::singleShot(0, this, [] { TORVELIN_LOG("window shown"); });
    // If Exit has already run, the finished signal has been and gone, and a loop started now would
    // wait for it for ever.
    if (!exited)
        loop.exec();
    return result();
}

void CMainDlg::OnCommand(int id) {
    switch (id) {
        case IDC_WEB:
        case ID_TRAY_WEB:
            OnWeb();
            break;
        case IDC_SLEEP:
        case ID_TRAY_SHOW_HIDE:
            OnSleep();
            break;
        case IDC_EXIT:
            OnExit();
            break;
        case IDC_INDICATOR:
            ShowVersionMessage();
            break;
        case IDM_ABOUTBOX:
            ShowAboutBox();
            break;
        default:
            // 1017 and the framework's Help command (57670) are accepted and ignored.
            break;
    }
}

void CMainDlg::OnWeb() {
    OpenWebAddress();
}

void CMainDlg::OnSleep() {
    // Sleep is a switch: hidden means asleep, whether the window is truly hidden or only
    // minimised, and a second call wakes it.
    if (hidden) {
        showNormal();
        raise();
        activateWindow();
        hidden = false;
        minimisedForSleep = false;
        return;
    }
    // Without a notification area a hidden window could never come back: minimise instead.
    if (trayIcon.IsShown()) {
        hide();
    } else {
        // Lets changeEvent tell a window put to sleep from one the user minimised, and clear
        // hidden when it is brought back from the task bar.
        minimisedForSleep = true;
        showMinimized();
    }
    hidden = true;
}

// A sleeping window is woken through OnSleep, which also resets the flags. A window that is awake
// must not go that way, since the same call would put it to sleep.
void CMainDlg::BringForward() {
    if (hidden) {
        OnSleep();
        return;
    }
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

QString CMainDlg::VersionMessage() {
    return QStringLiteral("Game Cube Torvelin for PC Version %1 Pro").arg(QStringLiteral(TORVELIN_VERSION));
}

void CMainDlg::ShowVersionMessage() {
    AppMessageBox(VersionMessage().toStdWString(), MB_OK);
}

void CMainDlg::ShowAboutBox() {
    // The skinned box, which grows to fit its text.
    const QString text = QStringLiteral("GC Torvelin Version %1\nManages the saves of GameCube memory cards.")
                             .arg(QStringLiteral(TORVELIN_VERSION));
    CMessageBox(this, text, MB_OK).Show();
}

std::filesystem::path CMainDlg::TempFolder() {
    return g_appFolder / "Temp";
}

void CMainDlg::EmptyTempFolder(const std::vector<std::filesystem::path>& keep) {
    // With no application folder, TempFolder would be the relative path Temp, and files of that
    // folder under the working directory would be deleted.
    if (g_appFolder.empty())
        return;
    std::error_code ec;
    // If the folder is missing or cannot be read, ec takes the error and the loop has no entries.
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder(), ec)) {
        std::error_code ignored;
        // Compared as files, so keep may name an entry by another path or through a link.
        const bool kept = std::any_of(keep.begin(), keep.end(), [&](const std::filesystem::path& k) {
            return platform::SameFile(k, entry.path());
        });
        // Subfolders and their contents stay. For a link, the link itself is removed and its
        // target is left alone.
        if (!kept && (entry.is_regular_file(ignored) || entry.is_symlink(ignored)))
            std::filesystem::remove(entry.path(), ignored);
    }
}

void CMainDlg::OnExit() {
    if (exiting)
        return;
    // Set before anything is stopped: device callbacks that still arrive return on it, and a
    // second Exit coming from a window closed below does nothing.
    exiting = true;
    StopJobs();
    CloseOtherWindows();
    pcBar->Terminate();
    cardBar->Terminate();
    if (watchers)
        watchers->Stop();
    paintTimer.stop();
    trayIcon.SetIcon(0u);
    // Tells reject that this call is to end the dialog; without it the window would stay open.
    exitRequested = true;
    reject();
}

// Popups are closed at most eight times, so that one which refuses to close cannot hold up Exit.
// After that, visible dialogs other than this one are ended.
void CMainDlg::CloseOtherWindows() {
    // Exit from a signal can come while a menu or a dialog runs a loop of its own; they close, so
    // that the program really ends. A message box gets its key answer, any other dialog cancels.
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || dialog == this || !dialog->isVisible())
            continue;
        if (qobject_cast<CMessageBox*>(dialog))
            dialog->reject();
        else
            dialog->done(QDialog::Rejected);
    }
}

// The window is dragged by its top band: a press at y = 100 can still start a move, one at 101
// cannot. A point inside a tree is refused even within the band, so that the press stays with the
// tree.
bool CMainDlg::CanStartMove(const QPoint& clientPoint) const {
    if (clientPoint.y() > kMoveBandBottom)
        return false;
    for (QWidget* tree :
         {browsers.card ? browsers.card->Window() : nullptr, browsers.pc ? browsers.pc->Window() : nullptr}) {
        if (tree && tree->geometry().contains(clientPoint))
            return false;
    }
    return true;
}

void CMainDlg::paintEvent(QPaintEvent* event) {
    if (exitRequested)
        return;
    CSkinDialog::paintEvent(event);
}

// The picture lets mouse events through, so a double-click on it is recognised here by its
// position.
void CMainDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && indicator->geometry().contains(event->position().toPoint())) {
        OnCommand(IDC_INDICATOR);
        return;
    }
    CSkinDialog::mouseDoubleClickEvent(event);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window has no caption, so the About item lives on the background's own menu.
    const QString text = QString::fromStdWString(LoadResString(101));
    if (text.isEmpty())
        return;
    CSkinMenu menu(this);
    QAction* about = menu.addAction(text);
    // A menu closed without a choice returns null, which is never equal to about.
    if (menu.exec(event->globalPos()) == about)
        OnCommand(IDM_ABOUTBOX);
}

void CMainDlg::changeEvent(QEvent* event) {
    CSkinDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        update();
    // A window minimised by Sleep and brought back from the task bar is awake again.
    if (event->type() == QEvent::WindowStateChange && minimisedForSleep && !isMinimized()) {
        minimisedForSleep = false;
        hidden = false;
    }
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    // Closing the window from the desktop ends the program like Exit.
    event->ignore();
    // The window is ended through reject, whose finished signal stops the loop in Run; accepting
    // the close event would pass that by.
    OnExit();
}

void CMainDlg::PutInTabOrder() {
    std::vector<QWidget*> order = {webButton, exitButton, sleepButton};
    for (QWidget* tree :
         {browsers.pc ? browsers.pc->Window() : nullptr, browsers.card ? browsers.card->Window() : nullptr})
        if (tree)
            order.push_back(tree);
    // Each call links one pair, so with both trees Tab goes web, exit, sleep, PC tree, card tree.
    // A missing tree is not in the list, and its neighbours are linked directly.
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // The keys start in the card tree, as before the buttons took the focus: a Space at start
    // must not open the web site.
    if (browsers.card)
        browsers.card->Window()->setFocus(Qt::OtherFocusReason);
}

// Left empty so that accepting the dialog, as a QDialog may do on Enter, does not close the main
// window.
void CMainDlg::accept() {}

// QDialog also calls this on Escape. Without a request from OnExit it only empties the temporary
// folder, and the window stays open. On a real exit, exited is set before done sends the finished
// signal, so Run can see it even if its loop has not started yet.
void CMainDlg::reject() {
    EmptyTempFolder();
    if (exitRequested) {
        exited = true;
        QDialog::done(QDialog::Rejected);
    }
    exitRequested = false;
}
