// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A desktop notification, through the desktop's notification service or, where only that is
// reachable (a sandbox), the notification portal. Nothing is shown when neither is there.
#include <QDBusConnection>
#include <QString>

// False when the bus offers neither; the call itself is not waited for.
bool NotifyDesktop(const QString& title, const QString& body,
                   const QDBusConnection& bus = QDBusConnection::sessionBus());
