// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CTrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/AppMessages.h"
#include "app/DesktopServices.h"
#include "controls/CSkinMenu.h"
#include "res/Resources.h"
#include "res/StringTable.h"

// Shows an icon in the desktop's notification area and turns its mouse events into commands. An
// activation passes through OnActivated and PostNotification to the window set by
// SetNotificationWnd, as a CAppMessage carrying iconId, and is acted on when it comes back through
// OnTrayNotification. The menu's entries emit command directly, without that round trip. Until
// SetNotificationWnd has given a window and a non-zero message, activations are dropped.
CTrayIcon::CTrayIcon(unsigned iconId, QObject* parent)
    : QObject(parent), iconId(iconId), tip(QString::fromStdWString(LoadResString(iconId))) {}

CTrayIcon::~CTrayIcon() {
    SetIcon(QIcon(), nullptr);
    // Before the menu it shows goes.
    delete trayIcon;
}

void CTrayIcon::SetNotificationWnd(QObject* wnd, int message) {
    window = wnd;
    callbackMessage = message;
}

bool CTrayIcon::SetIcon(unsigned resourceId) {
    if (resourceId == 0)
        return SetIcon(QIcon(), nullptr);
    tip = QString::fromStdWString(LoadResString(resourceId));
    return SetIcon(QIcon(IconResourcePath(resourceId)), nullptr);
}

bool CTrayIcon::SetIcon(const QIcon& icon, const QString* newTip) {
    if (newTip)
        tip = newTip->left(127);
    if (icon.isNull()) {
        // shown becomes true only once trayIcon exists, so this test also guards the pointer used
        // below.
        if (!shown)
            return true;
        trayIcon->hide();
        shown = false;
        return true;
    }
    // Where the desktop has no notification area the add fails and no icon is kept.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!trayIcon) {
        trayIcon = new QSystemTrayIcon(this);
        trayIcon->setContextMenu(Menu());
        connect(trayIcon, &QSystemTrayIcon::activated, this, [this](auto reason) { OnActivated(reason); });
    }
    trayIcon->setIcon(icon);
    trayIcon->setToolTip(tip);
    trayIcon->show();
    // Read back instead of assumed, so that IsShown and the result tell what really happened.
    shown = trayIcon->isVisible();
    return shown;
}

QMenu* CTrayIcon::Menu() {
    if (!menu) {
        menu = std::make_unique<QMenu>();
        CSkinMenu::ApplyLook(menu.get());
        QAction* showHide = menu->addAction(QStringLiteral("Show / Hide"));
        QAction* web = menu->addAction(WebAddress());
        menu->setDefaultAction(showHide);
        connect(showHide, &QAction::triggered, this, [this] { emit command(ID_TRAY_SHOW_HIDE); });
        connect(web, &QAction::triggered, this, [this] { emit command(ID_TRAY_WEB); });
    }
    return menu.get();
}

void CTrayIcon::OnActivated(int reason) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            PostNotification(TRAY_LBUTTONDBLCLK);
            break;
        case QSystemTrayIcon::Context:
            PostNotification(TRAY_CONTEXTMENU);
            break;
        default:
            break;
    }
}

void CTrayIcon::PostNotification(intptr_t mouseMessage) {
    // window is a QPointer, so it turns null by itself when the window is destroyed.
    if (!window || callbackMessage == 0)
        return;
    // iconId stays the constructor's whatever resource SetIcon showed last, which is why
    // OnTrayNotification can match on it.
    CAppMessage message(callbackMessage, iconId, mouseMessage);
    // sendEvent delivers before it returns, so the message may live on the stack.
    QCoreApplication::sendEvent(window, &message);
}

bool CTrayIcon::OnTrayNotification(uintptr_t wParam, intptr_t lParam) {
    if (wParam != iconId)
        return false;
    if (lParam != TRAY_CONTEXTMENU && lParam != TRAY_LBUTTONDBLCLK && lParam != TRAY_RBUTTONUP)
        return false;
    QMenu* m = Menu();
    if (lParam == TRAY_LBUTTONDBLCLK) {
        emit command(ID_TRAY_SHOW_HIDE);
        return true;
    }
    // The desktop may have opened the menu itself already.
    if (!m->isVisible())
        m->popup(QCursor::pos());
    return true;
}
