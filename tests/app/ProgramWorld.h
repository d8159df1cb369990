// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole program on a simulated adapter: the main window with both browsers, a data folder,
// fake removable volumes and recorded messages. The adapter is plugged in by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/AppMessages.h"
#include "app/BrowserSupport.h"
#include "app/CCardTree.h"
#include "app/CMainDlg.h"
#include "app/CPcTree.h"
#include "app/DragData.h"
#include "app/TransferJobs.h"
#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "card/CardLayout.h"
#include "controls/MessageBoxHandler.h"
#include "platform/usb/SimulatedUsb.h"
#include "saves/SaveNode.h"
#include "tests/reader/CardFixture.h"
#include "tests/saves/FakeVolumes.h"
#include "tests/support/MessageRecorder.h"

// Records the progress messages the main window receives.
class MessageLog : public QObject {
public:
    struct Entry {
        int message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    bool eventFilter(QObject*, QEvent* e) override {
        if (CAppMessage::IsAppMessage(e)) {
            auto* m = static_cast<CAppMessage*>(e);
            entries.push_back({m->Message(), m->wParam, m->lParam});
            if (onMessage)
                onMessage(*m);
        }
        return false;
    }
    std::vector<uintptr_t> Progress(intptr_t side) const {
        std::vector<uintptr_t> out;
        for (const Entry& e : entries)
            if (e.message == WM_APP_PROGRESS && e.lParam == side)
                out.push_back(e.wParam);
        return out;
    }
    std::vector<Entry> entries;
    std::function<void(const CAppMessage&)> onMessage;
};

inline QString Label(const CTreeItem* item) {
    return item ? item->label : QString();
}

inline QStringList ChildLabels(const CTreeItem* parent) {
    QStringList labels;
    for (const CTreeItem* c = parent ? parent->firstChild : nullptr; c; c = c->nextSibling)
        labels << c->label;
    return labels;
}

inline CTreeItem* ChildNamed(const CTreeItem* parent, const QString& label) {
    for (CTreeItem* c = parent ? parent->firstChild : nullptr; c; c = c->nextSibling)
        if (c->label == label)
            return c;
    return nullptr;
}

// A point on the item's label, where clicks and drops land.
inline QPoint PointOn(const CTreeItem* item) {
    return {50 + 20 * item->depth, item->y + 8};
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &e);
}

inline void Click(QWidget* w, const CTreeItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(w, QEvent::MouseButtonPress, PointOn(item), Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(w, QEvent::MouseButtonRelease, PointOn(item), Qt::LeftButton, Qt::NoButton, modifiers);
}

// A click on the item's expand glyph, which opens or closes it.
inline void ToggleByGlyph(QWidget* w, const CTreeItem* item) {
    const QPoint p(25 + 20 * item->depth + 8, item->y + 8);
    SendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

inline void RightClick(QWidget* w, const CTreeItem* item) {
    SendMouse(w, QEvent::MouseButtonPress, PointOn(item), Qt::RightButton, Qt::RightButton);
    SendMouse(w, QEvent::MouseButtonRelease, PointOn(item), Qt::RightButton, Qt::NoButton);
}

// Presses on item and moves past the drag threshold: the tree starts its drag.
inline void DragFrom(QWidget* w, const CTreeItem* item) {
    const QPoint p = PointOn(item);
    SendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, p + QPoint(0, 12), Qt::NoButton, Qt::LeftButton);
}

// Drag enter, move and drop of data at p, as the drag loop delivers them. False when refused.
inline bool DropOn(QWidget* w, const QMimeData* data, QPoint p) {
    QDragEnterEvent enter(p, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(p, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QDropEvent drop(QPointF(p), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    return true;
}

// Holds every question until released, as a user who has not answered yet.
class HeldQuestions {
public:
    HeldQuestions() {
        previous = SetMessageBoxHandler([this](const std::wstring&, unsigned type) {
            std::unique_lock<std::mutex> lock(mutex);
            ++inside;
            asked = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            --inside;
            changed.notify_all();
            return MessageBoxButtons(type) == MB_YESNO ? IDYES : IDOK;
        });
    }
    // A job's thread may still be in a released question: it leaves before this goes.
    ~HeldQuestions() {
        SetMessageBoxHandler(previous);
        Release();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return inside == 0; });
    }
    bool WaitAsked() {
        return WaitUntil([this] {
            std::lock_guard<std::mutex> lock(mutex);
            return asked;
        });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
    int inside = 0;  // questions being asked now
    MessageBoxHandler previous;
};

inline QMimeData* FileListData(const std::vector<std::filesystem::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    data->setUrls(urls);
    return data;
}

// A real save of the shared fixtures (entry in card order, then its sectors).
struct RealSave {
    std::vector<uint8_t> gci;
    CardDirEntry entry;
    std::string comment1, comment2;

    explicit RealSave(const std::string& file) {
        gci = ReadFileBytes(std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves" / file);
        entry = EntryFromCardOrder(gci.data());
        const size_t at = 64 + entry.CommentOffset();
        comment1 = CommentAt(at);
        comment2 = CommentAt(at + 32);
    }
    std::string CommentAt(size_t at) const {
        if (at + 32 > gci.size())
            return {};
        const char* p = reinterpret_cast<const char*>(gci.data() + at);
        // The card keeps 31 characters of a line without an end.
        return std::string(p, strnlen(p, 31));
    }
    // Text of the entry from offset, up to its NUL, at most size bytes.
    static std::string TextAt(size_t offset, const CardDirEntry& entry, size_t size = 32) {
        const char* p = reinterpret_cast<const char*>(entry.bytes.data() + offset);
        return std::string(p, strnlen(p, size));
    }
    std::vector<uint8_t> Sectors() const { return {gci.begin() + 64, gci.end()}; }
    // The save as a ".sav" file at dest.
    void WriteSav(const std::filesystem::path& dest) const {
        std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
        data.insert(data.end(), gci.begin() + 64, gci.end());
        SaveNode node;
        node.CreateSaveFile(data.data(), data.size(), dest, comment1, comment2);
    }
};

// A formatted card's medium holding these real saves.
inline std::vector<uint8_t> CardMediumWith(std::initializer_list<const char*> files) {
    SetReader(nullptr);
    SetMediumSectors(medium_sector_count);
    OpenImage(NewCardImage());
    FormatCard(0);
    for (const char* file : files) {
        RealSave r(file);
        std::vector<uint8_t> data = r.Sectors();
        AddCardFile(r.entry, data.data(), static_cast<uint32_t>(data.size()));
    }
    const uint8_t* image = CurrentCard().Bytes();
    std::vector<uint8_t> medium(image, image + static_cast<size_t>(medium_sector_count) * sector_size);
    CloseImage();
    return medium;
}

class ProgramWorld {
public:
    ProgramWorld() {
        previousStack = CurrentUsbStack();
        SetUsbStack(bus);
        CMainDlg::Settings s;
        s.browsers = [this](QWidget* w) { return CreateBrowsersWithVolumes(w, volumes.Settings()); };
        s.volumes = volumes.Settings();
        s.watchVolumes = false;
        s.readerPollMs = 0;
        dlg = std::make_unique<CMainDlg>(s);
        dlg->StartWork();
        dlg->installEventFilter(&log);
        card = dynamic_cast<CCardTree*>(dlg->CardTree());
        pc = dynamic_cast<CPcTree*>(dlg->PcTree());
        dlg->show();
    }
    ~ProgramWorld() {
        SetDragLoop({});
        SetMenuTracker({});
        dlg->OnExit();
        dlg.reset();
        SetUsbStack(previousStack);
    }
    ProgramWorld(const ProgramWorld&) = delete;
    ProgramWorld& operator=(const ProgramWorld&) = delete;

    // The adapter arrives holding medium; the card is read and listed.
    void PlugIn(const std::vector<uint8_t>& medium) {
        adapter = std::make_shared<SimulatedAdapter>(medium);
        bus->AddAdapter(adapter);
        // Building a medium borrows the card image store; give it back its reader.
        SetReader(&card->Database().Reader());
        dlg->OnDeviceNodesChanged();
        WaitIdle();
    }
    bool WaitIdle(int ms = 20000) {
        return WaitUntil([this] { return !card->Busy() && !pc->Busy(); }, ms);
    }
    CTreeItem* CardRoot() const { return card->RootItem(); }
    CTreeItem* PcRoot() const { return pc->RootItem(); }
    // The Saves folder: the last folder but for any of Dolphin's card folders after it.
    CTreeItem* SavesItem() const {
        const PcDatabase& db = pc->Database();
        for (size_t i = db.FolderCount(); i-- > 0;)
            if (!db.FolderAt(i)->isDrive && db.FolderAt(i)->cardBlocks == 0)
                return pc->ItemOf(db.FolderAt(i));
        return nullptr;
    }
    std::filesystem::path SavesFolder() const { return g_appFolder / "Saves"; }
    // The saves now on the medium, as a fresh read of the adapter lists them.
    QStringList ReadBack() {
        dlg->OnReaderRemoved();
        dlg->OnDeviceNodesChanged();
        WaitIdle();
        return ChildLabels(CardRoot());
    }

    TestDataFolder data;
    FakeVolumes volumes;
    MessageRecorder messages;
    MessageLog log;
    std::shared_ptr<SimulatedUsb> bus = std::make_shared<SimulatedUsb>();
    std::shared_ptr<SimulatedAdapter> adapter;
    std::shared_ptr<UsbStack> previousStack;
    std::unique_ptr<CMainDlg> dlg;
    CCardTree* card = nullptr;
    CPcTree* pc = nullptr;
};

// The ".sav" file of s in folder under name, as a PC folder would hold it.
inline std::filesystem::path WriteSaveFile(const std::filesystem::path& folder, const CardSave& s,
                                           const std::string& name) {
    const CardDirEntry entry = SaveEntryFor(s);
    std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
    const auto sectors = SaveData(s);
    data.insert(data.end(), sectors.begin(), sectors.end());
    SaveNode node;
    node.CreateSaveFile(data.data(), data.size(), folder / name, s.comment1, s.comment2);
    return folder / name;
}

// A test of the whole program: Outside() is a folder beside the data folder, and every job has
// ended when the test does.
class ProgramTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    std::filesystem::path Outside() {
        const auto p = world.data.Folder() / "outside";
        std::filesystem::create_directories(p);
        return p;
    }
    ProgramWorld world;
};
