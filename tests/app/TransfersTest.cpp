// The transfer jobs at their edges: a full card, failed extractions, volumes that go while a job
// uses them, the program ending in the middle of a card read, and the naming rules.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ProgramWorld.h"

namespace {

std::filesystem::path WriteSaveFile(const std::filesystem::path& folder, const CardSave& s,
                                    const std::string& name) {
    const CardDirEntry entry = SaveEntryFor(s);
    std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
    const auto sectors = SaveData(s);
    data.insert(data.end(), sectors.begin(), sectors.end());
    SaveNode node;
    node.CreateSaveFile(data.data(), data.size(), folder / name, s.comment1, s.comment2);
    return folder / name;
}

// Free data sectors of a freshly formatted card on the adapter's medium.
int32_t FreeSectorsOfEmptyCard() {
    SetReader(nullptr);
    SetMediumSectors(medium_sector_count);
    OpenImage(NewCardImage());
    FormatCard(0);
    const int32_t free = GetUsableFreeSectors();
    OpenImage(nullptr);
    return free;
}

TEST(TransferNaming, PercentAndSavExtension) {
    const struct {
        unsigned i, n;
        int percent;
    } percents[] = {{0, 4, 0}, {1, 4, 25}, {3, 4, 75}, {1, 3, 33}, {2, 3, 66}, {0, 0, 0}};
    for (const auto& p : percents) EXPECT_EQ(PercentOf(p.i, p.n), p.percent) << p.i << "/" << p.n;

    const struct {
        const char* in;
        const char* out;
    } names[] = {{"data.bin", "data.bin.sav"},
                 {"game.sav", "game.sav"},
                 {"a.sav.bin", "a.sav.bin.sav"},
                 {"x.sav/plain", "x.sav/plain.sav"},
                 {"abc030205_140509.sav", "abc030205_140509.sav"}};
    for (const auto& n : names) EXPECT_EQ(WithSavExtension(n.in).string(), n.out);
}

class TransfersTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    std::filesystem::path Outside() {
        const auto p = world.data.Folder() / "outside";
        std::filesystem::create_directories(p);
        return p;
    }
    ProgramWorld world;
};

TEST_F(TransfersTest, AFullCardStopsTheDropAndKeepsWhatWasAdded) {
    const int32_t free = FreeSectorsOfEmptyCard();
    world.PlugIn(CardMedium({{"GBIG01", "big", "Big", "", static_cast<uint16_t>(free - 5)}}));
    const auto small = WriteSaveFile(Outside(), {"GSML01", "small", "Small", "", 3}, "small.sav");
    const auto large = WriteSaveFile(Outside(), {"GLRG01", "large", "Large", "", 4}, "large.sav");
    const auto tiny = WriteSaveFile(Outside(), {"GTNY01", "tiny", "Tiny", "", 1}, "tiny.sav");
    std::unique_ptr<QMimeData> drop(FileListData({small, large, tiny}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(),
              (std::vector<std::wstring>{L"Error - could not add the file large.sav, not enough free space.",
                                         kTransferAbortedText}));
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Big", "Small"})) << "nothing after the failure";
    EXPECT_EQ(world.ReadBack(), QStringList({"Big", "Small"}));
    EXPECT_TRUE(world.card->isEnabled());
}

TEST_F(TransfersTest, SavesThatCannotBeExtractedAreEachNamedAndNoJobStarts) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 1}}));
    Click(world.card, ChildNamed(world.CardRoot(), "One"));
    Click(world.card, ChildNamed(world.CardRoot(), "Two"), Qt::ControlModifier);
    // The Temp folder cannot take files: a file stands in its place.
    std::filesystem::remove_all(world.data.Temp());
    WriteFile(world.data.Temp(), {1, 2, 3});
    bool dropped = false;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        EXPECT_TRUE(data->urls().isEmpty());
        dropped = DropOn(world.pc, data, PointOn(world.SavesItem()));
        EXPECT_FALSE(world.pc->Busy()) << "nothing to copy, no job";
        return Qt::CopyAction;
    });
    DragFrom(world.card, ChildNamed(world.CardRoot(), "One"));
    EXPECT_TRUE(dropped);
    std::vector<std::wstring> named;
    for (const auto& text : world.messages.Texts())
        if (text.rfind(L"Could not extract", 0) == 0)
            named.push_back(text);
    EXPECT_EQ(named, (std::vector<std::wstring>{L"Could not extract the file One, file damaged.",
                                                L"Could not extract the file Two, file damaged."}));
    EXPECT_TRUE(world.card->isEnabled()) << "the card is given back when nothing was copied";
    EXPECT_TRUE(Listing(world.SavesFolder()).empty());
    std::filesystem::remove(world.data.Temp());
}

TEST_F(TransfersTest, APlainClickDragsOnlyTheSaveUnderThePointer) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 1}}));
    Click(world.card, ChildNamed(world.CardRoot(), "One"));
    int files = -1;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        files = static_cast<int>(data->urls().size());
        return Qt::CopyAction;
    });
    DragFrom(world.card, ChildNamed(world.CardRoot(), "Two"));
    EXPECT_EQ(files, 1);
    // With Shift held, the drag takes the whole selection.
    QTest::keyPress(world.card, Qt::Key_Shift);
    Click(world.card, ChildNamed(world.CardRoot(), "One"), Qt::ControlModifier);
    DragFrom(world.card, ChildNamed(world.CardRoot(), "Two"));
    QTest::keyRelease(world.card, Qt::Key_Shift);
    EXPECT_EQ(files, 2);
}

// Holds every question until released, as a user who has not answered yet.
class HeldQuestions {
public:
    HeldQuestions() {
        previous = SetMessageBoxHandler([this](const std::wstring&, unsigned type) {
            std::unique_lock<std::mutex> lock(mutex);
            asked = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            return type == MB_YESNO ? IDYES : IDOK;
        });
    }
    ~HeldQuestions() {
        Release();
        SetMessageBoxHandler(previous);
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
    MessageBoxHandler previous;
};

TEST_F(TransfersTest, AVolumeRemovedWhileAJobFillsItGoesOnceTheJobHasEnded) {
    world.PlugIn(CardMedium({}));
    world.volumes.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    const auto point = world.volumes.Mount("/dev/sdb1", "STICK");
    world.dlg->OnVolumeArrived(point);
    CTreeItem* stick = world.PcRoot()->firstChild->nextSibling;
    ASSERT_NE(stick, nullptr);
    WriteFile(Outside() / "notes.txt", std::vector<uint8_t>(64, 'n'));

    HeldQuestions questions;
    std::unique_ptr<QMimeData> drop(FileListData({Outside() / "notes.txt"}));
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(stick)));
    ASSERT_TRUE(questions.WaitAsked());
    EXPECT_FALSE(world.pc->isEnabled());
    // The window keeps working while the job waits for its answer; the volume goes meanwhile.
    world.dlg->OnVolumeRemoved(point);
    EXPECT_EQ(world.pc->Database().FolderCount(), 2u) << "the job still writes into it";
    questions.Release();
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.pc->Database().FolderCount(), 1u);
    EXPECT_EQ(ChildLabels(world.PcRoot()).size(), 1);
    EXPECT_EQ(Listing(point), std::vector<std::string>{"notes.txt.sav"});
    EXPECT_TRUE(world.pc->isEnabled());
}

TEST_F(TransfersTest, ExitInTheMiddleOfACardReadStopsTheReadAtOnce) {
    const auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}});
    bool exitQueued = false;
    world.log.onMessage = [&](const CAppMessage& m) {
        // Exit comes from a click, that is from the event loop, never from inside a handler.
        if (m.Message() == WM_APP_PROGRESS && !exitQueued) {
            exitQueued = true;
            QTimer::singleShot(0, world.dlg.get(), [&] { world.dlg->OnExit(); });
        }
    };
    world.adapter = std::make_shared<SimulatedAdapter>(medium);
    world.bus->AddAdapter(world.adapter);
    SetReader(&world.card->Database().Reader());
    world.dlg->OnDeviceNodesChanged();
    ASSERT_TRUE(WaitUntil([&] { return world.dlg->HasExited(); }));
    world.log.onMessage = {};
    EXPECT_FALSE(world.card->Busy());
    EXPECT_LT(world.adapter->Commands(), 1000u) << "the read did not run to its end";
    EXPECT_EQ(world.CardRoot(), nullptr);
    EXPECT_TRUE(world.messages.Texts().empty());
}

TEST_F(TransfersTest, ASaveWithoutTheExtensionGetsItWhenCopiedToThePc) {
    world.PlugIn(CardMedium({}));
    WriteFile(Outside() / "backup", SaveBytes("Backup"));
    std::unique_ptr<QMimeData> drop(FileListData({Outside() / "backup"}));
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_TRUE(world.messages.Texts().empty()) << "a save needs no conversion";
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"backup.sav"});
    EXPECT_EQ(ChildLabels(world.SavesItem()), QStringList({"Backup"}));
    EXPECT_EQ(ReadFile(world.SavesFolder() / "backup.sav"), SaveBytes("Backup"));
}

}  // namespace
