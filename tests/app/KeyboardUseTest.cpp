// SPDX-License-Identifier: GPL-3.0-or-later
// The window without a mouse: Tab and Shift+Tab go between the card tree and the PC tree, and
// the Menu key and Shift+F10 open the focus item's menu, the one a right click on it opens.
#include <gtest/gtest.h>

#include <QTest>

#include "ProgramWorld.h"

namespace {

class KeyboardUseTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.PlugIn(CardMedium({{"GZLE01", "zelda", "Zelda", "", 1}}));
        QApplication::setActiveWindow(world.dlg.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(world.dlg.get()));
        SetMenuTracker([this](const std::vector<MenuCommand>& commands) {
            QStringList texts;
            for (const MenuCommand& c : commands) texts << c.text;
            menus.push_back(texts);
            return 0;
        });
    }
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    // The menu the keys open on item and the one a right click on it opens.
    std::pair<QStringList, QStringList> MenusOf(QWidget* tree, CTreeItem* item, Qt::Key key,
                                                Qt::KeyboardModifiers mods) {
        menus.clear();
        RightClick(tree, item);
        Click(tree, item);
        Press(key, mods);
        if (menus.size() != 2)
            return {};
        return {menus[1], menus[0]};
    }
    ProgramWorld world;
    std::vector<QStringList> menus;
};

TEST_F(KeyboardUseTest, TabAndShiftTabGoBetweenTheTrees) {
    world.card->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(world.card->hasFocus());
    Press(Qt::Key_Tab);
    EXPECT_TRUE(world.pc->hasFocus());
    // The window's buttons take no focus: Tab comes round to the card tree again.
    Press(Qt::Key_Tab);
    EXPECT_TRUE(world.card->hasFocus());
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(world.pc->hasFocus());
    // Reached by Tab, a tree without a focus item has its first row as one, so the arrows move.
    EXPECT_EQ(world.pc->GetFocusItem(), world.PcRoot());
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(world.card->hasFocus());
}

TEST_F(KeyboardUseTest, MenuKeyAndShiftF10OpenTheFocusItemsMenu) {
    CTreeItem* zelda = ChildNamed(world.CardRoot(), "Zelda");
    ASSERT_NE(zelda, nullptr);
    struct Case {
        const char* name;
        QWidget* tree;
        CTreeItem* item;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"card save, Menu key", world.card, zelda, Qt::Key_Menu, Qt::NoModifier},
        {"card root, Shift+F10", world.card, world.CardRoot(), Qt::Key_F10, Qt::ShiftModifier},
        {"Saves folder, Menu key", world.pc, world.SavesItem(), Qt::Key_Menu, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.item, nullptr);
        const auto [byKeys, byClick] = MenusOf(c.tree, c.item, c.key, c.mods);
        EXPECT_FALSE(byClick.isEmpty());
        EXPECT_EQ(byKeys, byClick);
    }
    // F10 alone opens nothing.
    menus.clear();
    Press(Qt::Key_F10);
    EXPECT_TRUE(menus.empty());
}

}  // namespace
