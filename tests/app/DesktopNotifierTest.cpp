// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications: through a notification service on a private bus, and nothing where the
// bus has none.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include "AppTestSupport.h"
#include "app/DesktopNotifier.h"

namespace {

// The desktop's notification service, as far as Notify goes.
class FakeNotifications : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Answering false leaves a call unhandled, and QtDBus then sends the caller an error. Only
    // Notify is recorded and answered.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify"))
            return false;
        calls.push_back(message.arguments());
        // The id goes back as an unsigned 1 because Notify returns a uint32; a plain 1 would
        // travel as a signed int.
        connection.send(message.createReply(QVariantList{1u}));
        return true;
    }
    std::vector<QVariantList> calls;
};

// A bus of the test's own, ended with the test.
class PrivateBus {
public:
    // If the daemon does not start, or prints nothing within five seconds, address stays empty,
    // which the test checks before connecting. With --nofork the daemon stays the direct child of
    // QProcess, so the destructor's kill reaches it.
    PrivateBus() {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    // The connections are closed by name while the daemon still runs, and the wait lets the
    // process end before its QProcess is destroyed.
    ~PrivateBus() {
        for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished();
    }
    QDBusConnection Connect(const QString& name) {
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }
    QProcess daemon;
    QString address;
    QStringList names;
};

TEST(DesktopNotifier, ANotificationReachesTheDesktopsServiceAndNothingWithoutOne) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection program = bus.Connect(QStringLiteral("program"));
    ASSERT_TRUE(program.isConnected());
    EXPECT_FALSE(NotifyDesktop("Torvelin", "nobody listens", program)) << "a bus with no service";

    QDBusConnection desktop = bus.Connect(QStringLiteral("desktop"));
    FakeNotifications service;
    // The object is in place before the name is claimed, so whoever sees the service finds it
    // answering.
    ASSERT_TRUE(desktop.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &service));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_TRUE(NotifyDesktop("Torvelin", "The copy to the card has ended.", program));
    // The service's record is waited for rather than expected as soon as NotifyDesktop returns.
    ASSERT_TRUE(WaitUntil([&] { return !service.calls.empty(); }));
    const QVariantList& args = service.calls.front();
    // Notify takes eight arguments: 0 is the program's name, 3 the summary and 4 the body.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Torvelin");
    EXPECT_EQ(args[3].toString(), "Torvelin");
    EXPECT_EQ(args[4].toString(), "The copy to the card has ended.");
    desktop.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));

    // No connection is registered under this name, so the object built from it is a disconnected
    // one.
    EXPECT_FALSE(NotifyDesktop("Torvelin", "no bus", QDBusConnection(QStringLiteral("none"))));
}

}  // namespace
