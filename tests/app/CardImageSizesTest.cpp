// SPDX-License-Identifier: GPL-3.0-or-later
// A card image of another size standing in for the adapter: read whole, listed, changed within
// its own blocks, restored and read back whole, and the card browser's tooltip gives its real
// totals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "ProgramWorld.h"
#include "platform/Codepage.h"

namespace {

TEST(CardImageSizes, ASmallerAndALargerCardAreReadWholeAndShowTheirTotals) {
    for (int32_t sectors : {64, 2048}) {
        SCOPED_TRACE(sectors);
        ProgramWorld world;
        world.PlugIn(
            CardOfSize(sectors, {{"GAAE01", "one", "One", "", 3}, {"GBBE01", "two", "Two", "", 40}}));
        ASSERT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Two"}));
        EXPECT_EQ(GetSectorCount(), sectors);
        const int freeSectors = sectors - 5 - 43;
        EXPECT_EQ(GetFreeSectors(), freeSectors);
        const QPoint onRoot = PointOn(world.CardRoot());
        EXPECT_EQ(world.card->GetToolTipText(onRoot.x(), onRoot.y()),
                  QString("Free Space %1k (%2 Blocks) \r\n Total Size %3k (%4 Blocks)")
                      .arg(freeSectors * 8)
                      .arg(freeSectors)
                      .arg(sectors * 8)
                      .arg(sectors));

        // A drop that fits goes on; the medium holds it at the card's own size.
        const auto file = world.data.Folder() / "more.sav";
        RealSave("01-D43E-ZELDA_00.gci").WriteSav(file);
        std::unique_ptr<QMimeData> drop(FileListData({file}));
        ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
        ASSERT_TRUE(world.WaitIdle());
        EXPECT_EQ(world.ReadBack().size(), 3);
        EXPECT_EQ(GetSectorCount(), sectors);
        EXPECT_EQ(GetFreeSectors(), freeSectors - 15);
    }
}

// A restore reads the card back at the card's size to compare it: a smaller card's read-back
// stays inside its buffer, and a larger card's blocks past the adapter's medium are compared
// with what was written there.
TEST(CardImageSizes, ASmallerAndALargerCardAreRestoredReadBackWholeAndCompared) {
    constexpr int kRestoreCard = 32797;
    for (int32_t sectors : {64, 2048}) {
        SCOPED_TRACE(sectors);
        ProgramWorld world;
        // On the larger card the second save runs past block 1000.
        const std::vector<uint8_t> before = CardOfSize(
            sectors, {{"GAAE01", "one", "One", "", 3}, {"GBBE01", "two", "Two", "", uint16_t(sectors > 1024 ? 1100 : 40)}});
        world.PlugIn(before);
        ASSERT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Two"}));
        const auto file = world.data.Folder() / "before.raw";
        WriteFile(file, before);
        const auto more = world.data.Folder() / "more.sav";
        RealSave("01-D43E-ZELDA_00.gci").WriteSav(more);
        std::unique_ptr<QMimeData> drop(FileListData({more}));
        ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
        ASSERT_TRUE(world.WaitIdle());
        ASSERT_EQ(ChildLabels(world.CardRoot()).size(), 3);

        WhenModalShown<QFileDialog>([&](QFileDialog* d) {
            d->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(d)->accept();
        });
        world.messages.Clear();
        world.messages.Answer({IDYES});
        world.card->OnMenuCommand(kRestoreCard);
        ASSERT_TRUE(world.WaitIdle());
        // The question alone: no difference found and no failed read-back.
        ASSERT_EQ(world.messages.Texts().size(), 1u) << world.messages.Texts().back();
        EXPECT_EQ(world.messages.Texts()[0].rfind(L"Replace everything on the card", 0), 0u);
        EXPECT_TRUE(world.adapter->Medium() == before);
        EXPECT_EQ(world.ReadBack(), QStringList({"One", "Two"}));
    }
}

}  // namespace

namespace {

QStringList RootMenu(ProgramWorld& world, const QString& choose = {}) {
    QStringList offered;
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        int chosen = 0;
        for (const auto& c : commands) {
            offered << c.text;
            if (c.text == choose)
                chosen = c.id;
        }
        return chosen;
    });
    RightClick(world.card, world.CardRoot());
    SetMenuTracker({});
    return offered;
}

// Opens image in place of the reader from the card root's menu; true once its card is listed
// with labels.
bool OpenImageStandingIn(ProgramWorld& world, const std::filesystem::path& image, const QStringList& labels) {
    world.dlg->SetCardImageChooser([image](QWidget*) { return QString::fromStdString(image.string()); });
    RootMenu(world, "Open card image…");
    return WaitUntil(
        [&] { return world.CardRoot() && !world.card->Busy() && ChildLabels(world.CardRoot()) == labels; });
}

// A kept state's file opened as the card is listed, but no change is written to it: the state
// would be gone while the history still names it.
TEST(CardImageSizes, AKeptStatesFileStandingInIsNeverWrittenTo) {
    ProgramWorld world;
    world.PlugIn(CardMedium({{"GAAE01", "one", "On the reader", "", 1}}));
    const auto history = world.data.Folder() / "elsewhere" / "history";
    std::filesystem::create_directories(history);
    const auto image = history / "a11c10dbfe6a989e1d0bbcd9-20261220-101010-000.raw";
    WriteFile(image, CardOfSize(128, {{"GBBE01", "two", "Kept", "", 2}}));
    const std::vector<uint8_t> kept = ReadFileBytes(image);
    ASSERT_TRUE(OpenImageStandingIn(world, image, {"Kept"}));
    world.card->ClearSelection();
    world.card->AddToSelection(ChildNamed(world.CardRoot(), "Kept"));
    world.messages.Clear();
    world.messages.Answer({IDYES});
    world.card->DeleteSelectedItems();
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_FALSE(world.messages.Texts().empty());
    EXPECT_EQ(world.messages.Texts().back().rfind(L"The card image " + Utf8ToWide(image.string()) +
                                                      L" is a card state kept in the card history",
                                                  0),
              0u)
        << WideToUtf8(world.messages.Texts().back());
    EXPECT_EQ(ReadFileBytes(image), kept);
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Kept"}));
}

// The reader's card, and an image of card "One" beside it (its path); theirs: what another
// program will put in the image's place. Made before the program opens the image: making a card
// uses the one image store.
std::filesystem::path AnImageAnotherProgramWillChange(ProgramWorld& world, std::vector<uint8_t>& theirs) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "On the reader", "", 1}}));
    const auto image = world.data.Folder() / "card.raw";
    WriteFile(image, CardMedium({{"GAAE01", "one", "One", "", 1}}));
    theirs = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GTHE01", "theirs", "Theirs", "", 2}});
    return image;
}

// The card root's menu opens a card image in place of the reader and goes back to the reader.
TEST(CardImageSizes, TheRootMenuOpensAnImageAndGoesBackToTheReader) {
    ProgramWorld world;
    world.PlugIn(CardMedium({{"GAAE01", "one", "On the reader", "", 1}}));
    ASSERT_EQ(ChildLabels(world.CardRoot()), QStringList({"On the reader"}));
    EXPECT_FALSE(RootMenu(world).contains("Use the card reader"));

    const auto image = world.data.Folder() / "small.raw";
    WriteFile(image, CardOfSize(128, {{"GBBE01", "two", "In the image", "", 2}}));
    world.dlg->SetCardImageChooser([&](QWidget*) { return QString::fromStdString(image.string()); });
    RootMenu(world, "Open card image…");
    ASSERT_TRUE(
        WaitUntil([&] { return world.CardRoot() && !world.card->Busy() && GetSectorCount() == 128; }));
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"In the image"}));

    // The image already standing in, chosen again (here through a link): read again, not refused
    // as "in use by another program", which its own lock would say of a second opening.
    const auto link = world.data.Folder() / "link-to-small.raw";
    std::filesystem::create_symlink(image, link);
    world.dlg->SetCardImageChooser([&](QWidget*) { return QString::fromStdString(link.string()); });
    RootMenu(world, "Open card image…");
    ASSERT_TRUE(WaitUntil([&] { return world.CardRoot() && !world.card->Busy(); }));
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"In the image"}));
    EXPECT_TRUE(world.messages.Texts().empty());

    // Backed up over the image that stands in for the reader (here through the link), the image
    // would be replaced by a new file while the card's next changes went into the old one.
    constexpr int kBackUpCard = 32796;
    const auto inode = [](const std::filesystem::path& p) {
        struct stat st = {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode(image);
    auto backUpTo = [&](const std::filesystem::path& file) {
        WhenModalShown<QFileDialog>([&](QFileDialog* d) {
            d->setOption(QFileDialog::DontConfirmOverwrite);  // the user said Yes to "replace it?"
            d->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(d)->accept();
        });
        world.messages.Clear();
        world.card->OnMenuCommand(kBackUpCard);
        return world.messages.Texts();
    };
    EXPECT_EQ(backUpTo(link),
              std::vector<std::wstring>{L"The file " + link.wstring() +
                                        L" is the card image that stands in for the card reader; "
                                        L"back the card up to another file. Nothing was written."});
    EXPECT_EQ(inode(image), before);
    const auto copy = world.data.Folder() / "copy.raw";
    EXPECT_EQ(backUpTo(copy),
              std::vector<std::wstring>{L"The card was backed up to " + copy.wstring() + L"."});
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(image));
    world.messages.Clear();

    EXPECT_TRUE(RootMenu(world).contains("Use the card reader"));
    RootMenu(world, "Use the card reader");
    ASSERT_TRUE(
        WaitUntil([&] { return world.CardRoot() && !world.card->Busy() && GetSectorCount() == 1024; }));
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"On the reader"}));
    EXPECT_FALSE(RootMenu(world).contains("Use the card reader"));
}

// Another program that writes the image standing in (in place, past its lock, as an emulator
// flushing its card does) or puts another file in its place: the next change is refused with the
// reason and the card is read again. Before, the change was written over what the other program
// had put there (its saves lost), or into the old file, which no name reached, and said done.
TEST(CardImageSizes, AnImageChangedByAnotherProgramIsReadAgainNotWrittenOver) {
    ProgramWorld world;
    std::vector<uint8_t> theirs;
    const auto image = AnImageAnotherProgramWillChange(world, theirs);
    ASSERT_TRUE(OpenImageStandingIn(world, image, QStringList({"One"})));
    const auto more = world.data.Folder() / "more.sav";
    RealSave("01-D43E-ZELDA_00.gci").WriteSav(more);
    auto dropMore = [&] {
        world.messages.Clear();
        std::unique_ptr<QMimeData> drop(FileListData({more}));
        DropOn(world.card, drop.get(), PointOn(world.CardRoot()));
        return world.WaitIdle();
    };
    struct Case {
        std::wstring cause;
        std::function<void(const std::vector<uint8_t>&)> change;
    };
    const Case cases[] = {
        {L"another program wrote to it",
         [&](const std::vector<uint8_t>& bytes) {
             std::fstream in(image, std::ios::in | std::ios::out | std::ios::binary);
             in.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
         }},
        {L"another file was put in its place",
         [&](const std::vector<uint8_t>& bytes) {
             const auto next = world.data.Folder() / "card.raw.new";
             WriteFile(next, bytes);
             std::filesystem::rename(next, image);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cause.begin(), c.cause.end()));
        c.change(theirs);
        ASSERT_TRUE(dropMore());
        EXPECT_EQ(world.messages.Texts(),
                  std::vector<std::wstring>{L"The card image " + image.wstring() +
                                            L" was changed outside Torvelin since it was read (" + c.cause +
                                            L"). Nothing was written to it. The card is read again."});
        EXPECT_TRUE(ReadFileBytes(image) == theirs);
        EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Theirs"}));
        // Read again, the card takes the next change, into the file now under the name.
        ASSERT_TRUE(dropMore());
        EXPECT_TRUE(world.messages.Texts().empty());
        EXPECT_EQ(ChildLabels(world.CardRoot()).size(), 3);
        EXPECT_FALSE(ReadFileBytes(image) == theirs);
    }
}

// Answers Yes to the first question once change has run, as when another program changes the
// image while the user reads the question; every message still reaches the recorder.
class ChangeWhileAsked {
public:
    explicit ChangeWhileAsked(std::function<void()> change) : change_(std::move(change)) {
        previous_ = SetMessageBoxHandler([this](const std::wstring& text, unsigned type) {
            const int answer = previous_(text, type);
            if (MessageBoxButtons(type) != MB_YESNO || !change_)
                return answer;
            // The file system stamps change times in ticks of a few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exchange(change_, nullptr)();
            return int(IDYES);
        });
    }
    ~ChangeWhileAsked() { SetMessageBoxHandler(previous_); }
    ChangeWhileAsked(const ChangeWhileAsked&) = delete;
    ChangeWhileAsked& operator=(const ChangeWhileAsked&) = delete;

private:
    std::function<void()> change_;
    MessageBoxHandler previous_;
};

// The image changed by another program while the question of a change is up: the change is
// refused after the question, right before its first write, and the card read again, as when the
// image changed before it; the reader stays. Before, the image was looked at only before the
// question: the adapter refused the write and vanished ("WriteSector(1) = ...", then "No card
// reader"), and a rewrite in place that kept size and modification time was written over.
TEST(CardImageSizes, AnImageChangedWhileAQuestionIsUpIsReadAgainNotWrittenOver) {
    ProgramWorld world;
    world.PlugIn(CardMedium({{"GAAE01", "one", "On the reader", "", 1}}));
    // Made before the program opens an image: making a card uses the one image store.
    const std::vector<uint8_t> ours =
        CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    const std::vector<uint8_t> theirs =
        CardMedium({{"GAAE01", "one", "One", "", 1}, {"GTHE01", "theirs", "Theirs", "", 2}});
    const std::filesystem::path two =
        WriteSaveFile(world.data.Folder().Path(), {"GBBE01", "two", "Two", "", 3}, "two.sav");
    constexpr int kFormatCard = 32784;
    struct Command {
        const char* name;
        std::function<void()> run;
    };
    std::unique_ptr<QMimeData> drop(FileListData({two}));
    const Command commands[] = {
        {"Delete",
         [&] {
             world.card->ClearSelection();
             world.card->AddToSelection(ChildNamed(world.CardRoot(), "Two"));
             world.card->DeleteSelectedItems();
         }},
        {"a drop that replaces a save", [&] { DropOn(world.card, drop.get(), PointOn(world.CardRoot())); }},
        {"Format", [&] { world.card->OnMenuCommand(kFormatCard); }},
    };
    struct Change {
        std::wstring cause;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Change changes[] = {
        {L"another program wrote to it",
         [&](const std::filesystem::path& image) {
             // dd conv=notrunc, then touch -r: size and modification time as they were.
             struct stat st = {};
             ASSERT_EQ(::stat(image.c_str(), &st), 0);
             {
                 std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
                 out.write(reinterpret_cast<const char*>(theirs.data()),
                           static_cast<std::streamsize>(theirs.size()));
             }
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
         }},
        {L"another file was put in its place",
         [&](const std::filesystem::path& image) {
             WriteFile(world.data.Folder() / "next.raw", theirs);
             std::filesystem::rename(world.data.Folder() / "next.raw", image);
         }},
        {L"it is gone", [](const std::filesystem::path& image) { std::filesystem::remove(image); }},
    };
    int n = 0;
    for (const Command& command : commands) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(command.name) + ": " +
                         std::string(change.cause.begin(), change.cause.end()));
            const auto image = world.data.Folder() / ("card-" + std::to_string(n++) + ".raw");
            WriteFile(image, ours);
            ASSERT_TRUE(OpenImageStandingIn(world, image, QStringList({"One", "Two"})));
            world.messages.Clear();
            {
                ChangeWhileAsked asked([&] { change.make(image); });
                command.run();
                ASSERT_TRUE(world.WaitIdle());
            }
            const std::vector<std::wstring> texts = world.messages.Texts();
            ASSERT_EQ(texts.size(), 2u) << (texts.empty() ? std::string() : WideToUtf8(texts.back()));
            const std::wstring told = L"The card image " + image.wstring() +
                                      L" was changed outside Torvelin since it was read (" + change.cause +
                                      L"). Nothing was written to it. ";
            EXPECT_EQ(texts[1].rfind(told, 0), 0u) << WideToUtf8(texts[1]);
            EXPECT_TRUE(world.card->ReaderPresent());
            if (std::filesystem::exists(image)) {
                EXPECT_EQ(texts[1], told + L"The card is read again.");
                EXPECT_TRUE(ReadFileBytes(image) == theirs);
                EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Theirs"}));
            } else {
                // Nothing to read again from: the card as it was read stays listed.
                EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Two"}));
            }
        }
    }
}

// The image changed after the last look before a write (here as the drop's writing begins): the
// adapter refuses the write and stays, and the card is read again with the reason. Before, the
// adapter vanished with the refused write: "No card reader" while the image held a sound card.
TEST(CardImageSizes, AWriteTheAdapterRefusesKeepsTheReaderAndTheCardIsReadAgain) {
    ProgramWorld world;
    std::vector<uint8_t> theirs;
    const auto image = AnImageAnotherProgramWillChange(world, theirs);
    const std::filesystem::path two =
        WriteSaveFile(world.data.Folder().Path(), {"GBBE01", "two", "Two", "", 3}, "two.sav");
    ASSERT_TRUE(OpenImageStandingIn(world, image, QStringList({"One"})));
    bool changed = false;
    world.log.onMessage = [&](const CAppMessage& m) {
        if (m.Message() != WM_APP_PROGRESS || m.lParam != SIDE_CARD || std::exchange(changed, true))
            return;
        WriteFile(world.data.Folder() / "next.raw", theirs);
        std::filesystem::rename(world.data.Folder() / "next.raw", image);
    };
    world.messages.Clear();
    std::unique_ptr<QMimeData> drop(FileListData({two}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    world.log.onMessage = {};
    ASSERT_TRUE(changed);
    const std::vector<std::wstring> texts = world.messages.Texts();
    ASSERT_GE(texts.size(), 2u);
    // What the refused write says comes first; the reason last.
    EXPECT_EQ(texts[0].rfind(L"WriteSector(", 0), 0u) << WideToUtf8(texts[0]);
    EXPECT_EQ(texts.back(), L"The card image " + image.wstring() +
                                L" was changed outside Torvelin since it was read (another file was put in "
                                L"its place). Nothing was written to it. The card is read again.");
    EXPECT_TRUE(world.card->ReaderPresent());
    EXPECT_TRUE(ReadFileBytes(image) == theirs);
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Theirs"}));
}

}  // namespace
