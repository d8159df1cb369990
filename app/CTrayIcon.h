// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notification-area icon: a double-click toggles the main window, a right-click opens the
// menu "Show / Hide" and the vendor's web address. Mouse events reach the notification window as
// its callback message (WM_TRAY_NOTIFY) and come back through OnTrayNotification.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class QMenu;
class QSystemTrayIcon;

enum : int { ID_TRAY_SHOW_HIDE = 32777, ID_TRAY_WEB = 32776 };
// The mouse messages the icon reports.
enum : intptr_t { TRAY_CONTEXTMENU = 0x007B, TRAY_LBUTTONDBLCLK = 0x0203, TRAY_RBUTTONUP = 0x0205 };

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit CTrayIcon(unsigned iconId, QObject* parent = nullptr);
    ~CTrayIcon() override;

    void SetNotificationWnd(QObject* window, int message);
    // 0 removes the icon; otherwise shows icon resource id.
    bool SetIcon(unsigned resourceId);
    // A null icon removes it; the tip (at most 127 characters) when given.
    bool SetIcon(const QIcon& icon, const QString* tip);
    bool OnTrayNotification(uintptr_t wParam, intptr_t lParam);

    bool IsShown() const { return shown; }
    unsigned IconId() const { return iconId; }
    QString Tip() const { return tip; }
    // The menu of the icon, built on first use.
    QMenu* Menu();

signals:
    // A menu command for the notification window (32777 Show / Hide, 32776 Web).
    void command(int id);

private:
    void OnActivated(int reason);
    void PostNotification(intptr_t mouseMessage);

    unsigned iconId;
    QString tip;
    QPointer<QObject> window;
    int callbackMessage = 0;
    bool shown = false;
    QSystemTrayIcon* trayIcon = nullptr;
    std::unique_ptr<QMenu> menu;
};
