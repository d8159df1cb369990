// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CardSources.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <memory>

#include "history/CardHistory.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/FileIdentity.h"
#include "platform/Globals.h"
#include "platform/MessageBox.h"
#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/SimulatedUsb.h"

namespace {
// Lets a card image file take the adapter's place. UseCardImage wraps the file in a
// SimulatedAdapter on a SimulatedUsb bus, makes that the USB stack in use and records it in
// CurrentStandIn. The other queries read this one record and treat it as void once the adapter or
// bus is gone or another stack is in use, so nobody has to clear it. The demo card is a writable
// copy of the sample card, used the same way.
void ShowMessage(const QString& text) {
    AppMessageBox(text.toStdWString(), MB_OK);
}

// The image standing in: it stands in while its bus is the USB stack in use.
struct StandIn {
    // Weak, so that this record does not keep an adapter or bus alive after the USB stack has been
    // replaced.
    std::weak_ptr<SimulatedAdapter> adapter;
    std::weak_ptr<UsbStack> bus;
    std::filesystem::path file;
};
StandIn& CurrentStandIn() {
    static StandIn standIn;
    return standIn;
}
}  // namespace

QString DemoCardPath() {
    return QString::fromStdString((g_appFolder / "demo-card.raw").string());
}

QString SampleCardPath() {
    // An installed sample wins over the one the build names, and an empty result means neither was
    // found.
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

bool MakeDemoCard() {
    const QString demo = DemoCardPath();
    // An existing demo card is never overwritten, so what the user changed on it is still there
    // next time.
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

bool UseCardImage(const QString& file, std::function<bool()>* attached) {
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
    CurrentStandIn() = {adapter, bus, std::filesystem::path(QFile::encodeName(file).toStdString())};
    // The image "arrives" now and stays until the program ends, unless the adapter vanishes.
    if (attached)
        *attached = [adapter] { return adapter->Present(); };
    return true;
}

std::wstring StandInImageUnwritable() {
    const StandIn& standIn = CurrentStandIn();
    const std::shared_ptr<SimulatedAdapter> adapter = standIn.adapter.lock();
    const std::shared_ptr<UsbStack> bus = standIn.bus.lock();
    // A different stack in use means the image no longer stands in, even if its adapter is still
    // alive.
    if (!adapter || !bus || bus != CurrentUsbStack())
        return {};
    // Changed, the state would be gone while the history still named it.
    if (CardHistory::IsKeptStateFile(standIn.file))
        return L"The card image " + Utf8ToWide(standIn.file.string()) +
               L" is a card state kept in the card history: nothing is written to it. Restore it onto a "
               L"card instead (Restore Card to This State\u2026 on its menu in \"Card history\").";
    if (adapter->ImageWritable())
        return {};
    std::string why = platform::WhyNotWritable(standIn.file);
    // The file may be writable by now although the adapter opened it read-only; the message still
    // needs a cause.
    if (why.empty())
        why = standIn.file.string() + ": opened to be read only";
    return L"Nothing can be written to the card image " + Utf8ToWide(why) + L".";
}

namespace {
// The adapter of the image standing in now, or null.
std::shared_ptr<SimulatedAdapter> StandInAdapter() {
    const StandIn& standIn = CurrentStandIn();
    std::shared_ptr<SimulatedAdapter> adapter = standIn.adapter.lock();
    return adapter && standIn.bus.lock() == CurrentUsbStack() ? adapter : nullptr;
}
}  // namespace

std::wstring StandInImageChangedElsewhere() {
    const std::shared_ptr<SimulatedAdapter> adapter = StandInAdapter();
    const std::string why = adapter ? adapter->ImageChangedElsewhere() : std::string();
    if (why.empty())
        return {};
    return L"The card image " + Utf8ToWide(CurrentStandIn().file.string()) +
           L" was changed outside Torvelin since it was read (" + Utf8ToWide(why) +
           L"). Nothing was written to it.";
}

std::wstring ReloadStandInImage() {
    const std::shared_ptr<SimulatedAdapter> adapter = StandInAdapter();
    std::wstring error;
    if (!adapter || adapter->ReloadImage(error))
        return {};
    return L"It cannot be read again: " + error + L".";
}

std::filesystem::path StandInImageFile() {
    const StandIn& standIn = CurrentStandIn();
    // The path outlives the adapter in the record, so it must not be given out without this test.
    if (standIn.adapter.expired() || standIn.bus.lock() != CurrentUsbStack())
        return {};
    return standIn.file;
}

std::wstring StandInImageName() {
    return Utf8ToWide(StandInImageFile().string());
}

bool IsStandInImage(const QString& file) {
    return platform::SameFile(QFile::encodeName(file).toStdString(), StandInImageFile());
}

bool UseDemoCard(std::function<bool()>* attached) {
    // If the demo card cannot be made, UseCardImage is not tried: the user sees one message and
    // the USB stack stays as it was.
    return MakeDemoCard() && UseCardImage(DemoCardPath(), attached);
}
