// SPDX-License-Identifier: GPL-3.0-or-later
// The tree's keys: moving, ranges with Shift, Ctrl moves and Ctrl+Space, Ctrl+A, folding,
// type-to-find and the Delete and Enter hooks.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "TreeFixture.h"

namespace {

const char* const kLabels[] = {"Alpha", "Beta",   "Bravo",  "Charlie", "Delta", "Echo",   "Foxtrot",  "Golf",
                               "Hotel", "India",  "Juliet", "Kilo",    "Lima",  "Mike",   "November", "Oscar",
                               "Papa",  "Quebec", "Romeo",  "Sierra",  "Tango", "Uniform"};
constexpr int kCount = static_cast<int>(std::size(kLabels));

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

struct KeyCase {
    const char* name;
    std::vector<Key> keys;
    const char* typed;          // typed after the keys, or null
    std::vector<int> selected;  // in row order
    int focus;
};

class TreeKeysTest : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        for (const char* label : kLabels)
            items.push_back(tree->InsertItem(QString::fromLatin1(label), nullptr, true));
    }
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (CTreeItem* item : items)
            if (item->selected)
                rows.push_back(item->row);
        return rows;
    }
    std::vector<CTreeItem*> items;
};

TEST_F(TreeKeysTest, KeysMoveAndSelectAsUsersExpect) {
    const int page = tree->RowsPerPage() - 1;
    const KeyCase cases[] = {
        {"down twice", {{Qt::Key_Down}, {Qt::Key_Down}}, nullptr, {4}, 4},
        {"shift+down extends", {{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}, nullptr, {2, 3, 4}, 4},
        {"shift+up past the anchor",
         {{Qt::Key_Down, kShift}, {Qt::Key_Up, kShift}, {Qt::Key_Up, kShift}, {Qt::Key_Up, kShift}},
         nullptr,
         {0, 1, 2},
         0},
        {"end and home", {{Qt::Key_End}, {Qt::Key_Home}}, nullptr, {0}, 0},
        {"shift+end", {{Qt::Key_End, kShift}}, nullptr, {}, kCount - 1},
        {"shift+home", {{Qt::Key_Home, kShift}}, nullptr, {0, 1, 2}, 0},
        {"page down", {{Qt::Key_PageDown}}, nullptr, {2 + page}, 2 + page},
        {"page down then up", {{Qt::Key_PageDown}, {Qt::Key_PageUp}}, nullptr, {2}, 2},
        {"page up stops at the top", {{Qt::Key_PageUp}}, nullptr, {0}, 0},
        {"ctrl moves the focus only", {{Qt::Key_Down, kCtrl}, {Qt::Key_Down, kCtrl}}, nullptr, {2}, 4},
        {"ctrl+space adds",
         {{Qt::Key_Down, kCtrl}, {Qt::Key_Down, kCtrl}, {Qt::Key_Space, kCtrl}},
         nullptr,
         {2, 4},
         4},
        {"ctrl+space removes", {{Qt::Key_Space, kCtrl}}, nullptr, {}, 2},
        {"space selects the focus alone", {{Qt::Key_Down, kCtrl}, {Qt::Key_Space}}, nullptr, {3}, 3},
        {"shift+space selects to the focus",
         {{Qt::Key_Down, kCtrl}, {Qt::Key_Down, kCtrl}, {Qt::Key_Space, kShift}},
         nullptr,
         {2, 3, 4},
         4},
        {"ctrl+a", {{Qt::Key_A, kCtrl}}, nullptr, {}, 2},
        {"typing finds the next label", {}, "c", {3}, 3},
        {"more letters narrow it", {}, "de", {4}, 4},
        {"a letter finds the next after the focus, round the end", {}, "b", {1}, 1},
        {"the same letter again steps on", {}, "bb", {2}, 2},
        {"case does not matter", {}, "GOL", {7}, 7},
        {"no match changes nothing", {}, "zz", {2}, 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Click(LabelPoint(items[0]));
        Click(LabelPoint(items[2]));
        for (const Key& k : c.keys) QTest::keyClick(tree, k.key, k.mods);
        if (c.typed)
            QTest::keyClicks(tree, QString::fromLatin1(c.typed));
        std::vector<int> expected = c.selected;
        if (std::string(c.name) == "shift+end" || std::string(c.name) == "ctrl+a") {
            expected.clear();
            for (int r = std::string(c.name) == "ctrl+a" ? 0 : 2; r < kCount; ++r) expected.push_back(r);
        }
        EXPECT_EQ(SelectedRows(), expected);
        ASSERT_NE(tree->GetFocusItem(), nullptr);
        EXPECT_EQ(tree->GetFocusItem()->row, c.focus);
        // Whatever moved the focus keeps it in view.
        EXPECT_LE(tree->GetScrollPosition(), c.focus);
        EXPECT_GT(tree->GetScrollPosition() + tree->RowsPerPage(), c.focus);
        // A pause between cases: the next letters start a new search.
        QTest::keyClick(tree, Qt::Key_Home);
    }
}

TEST_F(TreeKeysTest, LeftAndRightFoldAndWalkTheLevels) {
    CTreeItem* folder = items[1];
    CTreeItem* child = tree->InsertItem(QStringLiteral("Inner"), folder, true);
    Click(LabelPoint(folder));
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_EQ(folder->expanded, 1);
    QTest::keyClick(tree, Qt::Key_Right);  // unfolded: on to the first child
    EXPECT_EQ(tree->GetFocusItem(), child);
    QTest::keyClick(tree, Qt::Key_Left);  // a child without children: back to its parent
    EXPECT_EQ(tree->GetFocusItem(), folder);
    EXPECT_EQ(folder->expanded, 1);
    QTest::keyClick(tree, Qt::Key_Left);
    EXPECT_EQ(folder->expanded, 0);
    EXPECT_EQ(child->row, -1);
}

TEST_F(TreeKeysTest, DeleteAndEnterGoToTheirHooks) {
    Click(LabelPoint(items[3]));
    QTest::keyClick(tree, Qt::Key_Return);
    QTest::keyClick(tree, Qt::Key_Enter);
    EXPECT_EQ(tree->enterKeys, (std::vector<CTreeItem*>{items[3], items[3]}));
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(tree->deleteKeys, 1);
    // The default hook deletes the selection, as the Delete key always did.
    EXPECT_EQ(tree->deletedLabels, (std::vector<QString>{"Charlie"}));
    // Without a focus item Enter asks nothing; Home starts again at the top.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(tree->enterKeys.size(), 2u);
    QTest::keyClick(tree, Qt::Key_Home);
    EXPECT_EQ(tree->GetFocusItem(), items[0]);
}

// Tab and Shift+Tab leave the tree for the next widget that takes the focus, as everywhere in
// Qt; the Menu key and Shift+F10 ask for the focus item's menu at its row, the focus item
// selected as a right click on it would select it.
TEST_F(TreeKeysTest, TabLeavesTheTreeAndTheMenuKeysOpenTheFocusItemsMenu) {
    auto* other = new QLineEdit(host.get());
    other->show();
    Click(LabelPoint(items[2]));
    QTest::keyClick(tree, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(tree->hasFocus());
    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(other->hasFocus());
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(tree->hasFocus());
    EXPECT_EQ(tree->GetFocusItem(), items[2]);

    QTest::keyClick(tree, Qt::Key_Down, kCtrl);  // the focus moves on, the selection stays
    QTest::keyClick(tree, Qt::Key_Menu);
    QTest::keyClick(tree, Qt::Key_F10, kShift);
    QTest::keyClick(tree, Qt::Key_F10);
    ASSERT_EQ(tree->contextMenus.size(), 2u);
    for (QPoint p : tree->contextMenus) EXPECT_EQ(tree->HitTest(p.x(), p.y()), items[3]);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    // The keys go nowhere else: a letter after them still finds its row.
    QTest::keyClick(tree, Qt::Key_E);
    EXPECT_EQ(tree->GetFocusItem()->label, QStringLiteral("Echo"));

    // Reached by Tab from a tree, a tree without a focus item starts at its first row; one that
    // gets the keys otherwise (from a tree a job disables) keeps its selection as it is.
    auto* second = new ProbeTree(nullptr);
    second->Create(QStringLiteral("Second Tree"), QRect(0, 170, 405, 100), host.get(), 1001);
    CTreeItem* first = second->InsertItem(QStringLiteral("First"), nullptr, true);
    second->InsertItem(QStringLiteral("Next"), nullptr, true);
    other->setFocusPolicy(Qt::NoFocus);
    tree->setFocus();
    tree->Enable(false);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(second->GetFocusItem(), nullptr);
    tree->Enable(true);
    ASSERT_TRUE(tree->hasFocus());
    QTest::keyClick(tree, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(second->GetFocusItem(), first);
    EXPECT_TRUE(first->selected);
}

// A tree that had the keys when a job disabled it (Qt takes the focus from a disabled widget)
// has them again once enabled, so that Enter, Delete and the arrows work after a refresh, a copy
// or a question; a widget the user gave the focus to meanwhile keeps it.
TEST_F(TreeKeysTest, ATreeDisabledWhileItHadTheKeysHasThemAgainOnceEnabled) {
    // Another widget the keys go to by a click only, as the other tree.
    auto* other = new QLineEdit(host.get());
    other->setFocusPolicy(Qt::ClickFocus);
    other->show();
    Click(LabelPoint(items[3]));
    ASSERT_TRUE(tree->hasFocus());
    tree->Enable(false);
    tree->Enable(false);  // a job inside a refresh disables it again
    EXPECT_FALSE(tree->hasFocus());
    tree->Enable(true);
    EXPECT_TRUE(tree->hasFocus());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(tree->enterKeys, std::vector<CTreeItem*>{items[3]});

    tree->Enable(false);
    other->setFocus();
    tree->Enable(true);
    EXPECT_TRUE(other->hasFocus());
    // Not having had the keys, the tree does not take them when enabled.
    tree->Enable(false);
    tree->Enable(true);
    EXPECT_TRUE(other->hasFocus());

    // A widget that takes Tab gets the keys from Qt while the tree is disabled, and gives them back.
    other->setFocusPolicy(Qt::StrongFocus);
    Click(LabelPoint(items[5]));
    ASSERT_TRUE(tree->hasFocus());
    tree->Enable(false);
    EXPECT_TRUE(other->hasFocus());
    tree->Enable(true);
    EXPECT_TRUE(tree->hasFocus());
}

}  // namespace
