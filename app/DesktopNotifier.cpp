// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace {
// Sends one notification over D-Bus: NotifyDesktop asks Reachable for the notification service
// first and for the portal second, builds the message that fits the one found, and sends it. A
// true result means only that a call went out, not that anything was shown.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// Running now, or started by the bus when first called.
bool Reachable(const QDBusConnection& bus, const QString& service) {
    QDBusConnectionInterface* names = bus.interface();
    if (!names)
        return false;
    auto registered = names->isServiceRegistered(service);
    if (registered.isValid() && registered.value())
        return true;
    // A service that can be started on demand but isn't running has no registered name yet, so the
    // activatable names decide. An error reply counts as not reachable.
    auto activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

QDBusMessage ServiceCall(const QString& title, const QString& body) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
                                       kNotifications, QStringLiteral("Notify"));
    // Order and types must match Notify's D-Bus signature: 0u stays unsigned and replaces no
    // earlier notification, and -1 leaves the expiry time to the server.
    call << QStringLiteral("Torvelin") << 0u << QStringLiteral("torvelin") << title << body << QStringList()
         << QVariantMap() << -1;
    return call;
}

QDBusMessage PortalCall(const QString& title, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Notification"), QStringLiteral("AddNotification"));
    QVariantMap notification{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}};
    // The id is fixed, so a new portal notification takes the place of the previous one.
    call << QStringLiteral("torvelin-job") << notification;
    return call;
}
}  // namespace

bool NotifyDesktop(const QString& title, const QString& body, const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    QDBusMessage call;
    if (Reachable(bus, kNotifications))
        call = ServiceCall(title, body);
    else if (Reachable(bus, kPortal))
        call = PortalCall(title, body);
    else
        return false;
    // Not waited for: a slow notification daemon never holds up the window.
    bus.asyncCall(call);
    return true;
}
