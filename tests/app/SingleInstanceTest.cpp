// SPDX-License-Identifier: GPL-3.0-or-later
// One window per data folder: a second start hands over to the running program and ends; a
// crashed program's leftovers never keep the next one from starting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <cstring>
#include <thread>

#include "AppTestSupport.h"
#include "app/SingleInstance.h"
#include "platform/FileLock.h"

namespace {

using namespace std::chrono_literals;

// What a program killed while listening leaves: a socket file nobody accepts on.
void LeaveStaleSocket(const QString& path) {
    // Plain socket calls are used because close() leaves a bound path in the file system. Nothing
    // here calls listen(), so a program connecting to the path is refused.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    // Strictly less than, so the zeroed structure keeps a null byte after the copied path. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_LT(static_cast<size_t>(bytes.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    // bind() creates the socket file, and fails if something already exists at that path.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// Claim on another thread, as a second process would, while this one runs its event loop.
SingleInstance::Role ClaimElsewhere(const std::filesystem::path& data, const QString& runtime,
                                    const QStringList& arguments, std::chrono::milliseconds wait) {
    // Needs no atomic of its own: the other thread writes it, and it is read only after join().
    SingleInstance::Role role = SingleInstance::Role::First;
    std::atomic<bool> done{false};
    std::thread other([&] {
        // Built on the thread that uses it, because a QObject belongs to the thread that creates
        // it.
        SingleInstance second(data, runtime);
        role = second.Claim(arguments, wait);
        done = true;
    });
    // Joining straight away would block this thread, and the first instance lives here and must
    // answer from its event loop. The 20 s limit lies well above the 5 s the callers allow for the
    // claim.
    WaitUntil([&] { return done.load(); }, 20000);
    other.join();
    return role;
}

TEST(SingleInstance, ASecondClaimOnTheFolderHandsOverItsArguments) {
    TempFolder folder;
    const auto data = folder / "data";
    const auto other = folder / "other";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(data, folder / "link");
    // All instances of a test share this runtime folder, so only the data folder can tell them
    // apart.
    const QString runtime = QString::fromStdString(folder.Path());

    SingleInstance first(data, runtime);
    ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);
    QStringList received;
    int activations = 0;
    // Counting the activations as well as keeping the arguments lets the test tell a new signal
    // from an old one, even when it carries an empty list.
    QObject::connect(&first, &SingleInstance::Activated, [&](const QStringList& arguments, const QString&) {
        received = arguments;
        ++activations;
    });

    // Named through a symbolic link, the folder is the same folder.
    EXPECT_EQ(ClaimElsewhere(folder / "link", runtime, {"--demo", "Arial"}, 5s), SingleInstance::Role::HandedOver);
    // The claim may return before the signal has been delivered on this thread, so the count is
    // waited for rather than read once.
    ASSERT_TRUE(WaitUntil([&] { return activations == 1; }));
    EXPECT_EQ(received, (QStringList{"--demo", "Arial"}));
    EXPECT_EQ(ClaimElsewhere(data, runtime, {}, 5s), SingleInstance::Role::HandedOver);
    ASSERT_TRUE(WaitUntil([&] { return activations == 2; }));
    // The list still held "--demo" and "Arial" from the first hand-over, so finding it empty shows
    // that the second signal brought its own arguments.
    EXPECT_TRUE(received.isEmpty());

    SingleInstance elsewhere(other, runtime);
    EXPECT_EQ(elsewhere.Claim({}), SingleInstance::Role::First) << "another data folder has its own window";
    // With the runtime folder the same for both, the paths can differ only through the data
    // folder.
    EXPECT_NE(elsewhere.SocketPath(), first.SocketPath());
}

TEST(SingleInstance, LeftoversOfACrashedProgramDoNotBlockTheStart) {
    TempFolder folder;
    const auto data = folder / "data";
    std::filesystem::create_directories(data);
    const QString runtime = QString::fromStdString(folder.Path());
    // Never claims anything; it only tells which lock and socket paths belong to this pair of
    // folders.
    SingleInstance probe(data, runtime);
    // The lock file stays behind too; only a live holder's lock counts.
    WriteFile(probe.LockPath().toStdString(), {});
    LeaveStaleSocket(probe.SocketPath());

    SingleInstance next(data, runtime);
    ASSERT_EQ(next.Claim({}, 500ms), SingleInstance::Role::First);
    int activations = 0;
    QObject::connect(&next, &SingleInstance::Activated, [&] { ++activations; });
    // Taking the lock is not enough to pass here: a hand-over succeeds only if the new instance is
    // really listening.
    EXPECT_EQ(ClaimElsewhere(data, runtime, {}, 5s), SingleInstance::Role::HandedOver)
        << "the new program listens where the stale socket was";
    EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));
}

TEST(SingleInstance, AHolderThatNeverAnswersIsReportedAfterTheWait) {
    TempFolder folder;
    const auto data = folder / "data";
    std::filesystem::create_directories(data);
    const QString runtime = QString::fromStdString(folder.Path());
    SingleInstance probe(data, runtime);
    WriteFile(probe.LockPath().toStdString(), {});
    // A program that took the lock but is not listening (yet, or any more).
    platform::FileLock held;
    std::string error;
    // Holder and claimant sit in one process here, so the test relies on the lock shutting out a
    // second handle of the same process too. The lock is free at this point, hence no waiting
    // time.
    ASSERT_TRUE(held.Lock(probe.LockPath().toStdString(), 0ms, error)) << error;

    SingleInstance waiting(data, runtime);
    EXPECT_EQ(waiting.Claim({}, 300ms), SingleInstance::Role::NoAnswer);
    held.Unlock();
    // The same object claims again, so a NoAnswer must leave it fit for another try.
    EXPECT_EQ(waiting.Claim({}, 300ms), SingleInstance::Role::First) << "once the holder is gone, the folder is free";
}

// The real program, twice on one data folder, as a user starts it from the menu.
class ProgramTwice : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "runtime");
        // The XDG rules want the runtime folder open to its owner alone.
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder / "runtime"));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(folder / "xdg"));
        environment.insert("TORVELIN_DEBUG", "1");
        // The offscreen platform lets the windows be created without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    // Runs after a failed ASSERT too, so no started program outlives its test. For one that has
    // already ended, kill() changes nothing.
    void TearDown() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
    QProcess* Start() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(TORVELIN_PROGRAM, {"--data-dir", QString::fromStdString(folder / "data"), "--demo"});
        processes.push_back(std::move(process));
        // The vector owns the process. Its address stays the same when the vector grows, so
        // pointers from earlier calls remain valid.
        return processes.back().get();
    }
    // Reads what the program wrote on stderr until text appears in it.
    static bool WaitForText(QProcess* process, QByteArray& err, const QByteArray& text) {
        // Up to 600 rounds of 100 ms, about a minute. Since err keeps what earlier calls read, a
        // text already in it ends the wait without reading.
        for (int i = 0; i < 600 && !err.contains(text); ++i) {
            process->waitForReadyRead(100);
            err += process->readAllStandardError();
            if (process->state() == QProcess::NotRunning) {
                // Output may arrive between the read above and the end of the process, so the rest
                // is fetched before giving up.
                err += process->readAllStandardError();
                break;
            }
        }
        return err.contains(text);
    }

    // Declared before the processes and so destroyed after them: the folder outlives the programs
    // that use it.
    TempFolder folder;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ProgramTwice, TheSecondStartBringsTheFirstWindowForwardAndACrashLeavesNothingInTheWay) {
    QProcess* first = Start();
    QByteArray firstErr;
    // Without this wait the two starts would race, and the second could become the first.
    ASSERT_TRUE(WaitForText(first, firstErr, "window shown")) << firstErr.toStdString();

    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QByteArray secondErr = second->readAllStandardError();
    EXPECT_FALSE(secondErr.contains("window shown")) << "no second window";
    EXPECT_FALSE(secondErr.contains("in use by another program")) << "the demo card is not opened twice";
    EXPECT_TRUE(WaitForText(first, firstErr, "a second start on this data folder")) << firstErr.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    // A crash leaves the socket file behind; the next start is the first again.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    // SIGKILL lets no cleanup code run. Waiting for the end makes sure the system has released the
    // dead program's locks before the third start.
    ASSERT_TRUE(first->waitForFinished(10000));
    QProcess* third = Start();
    QByteArray thirdErr;
    EXPECT_TRUE(WaitForText(third, thirdErr, "window shown")) << thirdErr.toStdString();
    third->terminate();
    EXPECT_TRUE(third->waitForFinished(20000));
    // terminate() sends SIGTERM, which would count as a crash if the program did not handle it, so
    // NormalExit asks for an orderly shutdown.
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
}

}  // namespace
