// SPDX-License-Identifier: GPL-3.0-or-later
// The window without a mouse: Tab and Shift+Tab go round the window's buttons and its two
// trees, Space and Return press a button, and the Menu key and Shift+F10 open the focus item's
// menu, the one a right click on it opens.
#include <gtest/gtest.h>

#include <QTest>

#include "ProgramWorld.h"
#include "controls/CHoverButton.h"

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

// Tab goes round the window as one reads it, the buttons included; they were out of reach
// without a mouse.
TEST_F(KeyboardUseTest, TabAndShiftTabGoRoundTheButtonsAndTheTrees) {
    const std::vector<QWidget*> order = {world.dlg->WebButton(), world.dlg->ExitButton(),
                                         world.dlg->SleepButton(), world.pc, world.card};
    world.card->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(world.card->hasFocus());
    for (size_t i = 0; i < 2 * order.size(); ++i) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()]) << i;
    }
    for (size_t i = 2 * order.size(); i-- > 0;) {
        EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()]) << i;
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
    }
    // Reached by Tab, a tree without a focus item has its first row as one, so the arrows move.
    world.pc->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(world.pc->GetFocusItem(), world.PcRoot());
    // A click on a button leaves the keys where they were.
    world.card->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(world.dlg->ExitButton(), Qt::RightButton);
    EXPECT_TRUE(world.card->hasFocus());
}

// A button reached by Tab shows it, and Space and Return press it.
TEST_F(KeyboardUseTest, TheFocusedButtonIsMarkedAndSpaceOrReturnPressesIt) {
    CHoverButton* web = world.dlg->WebButton();
    // The keys start in the card tree: a Space at start opens nothing.
    EXPECT_EQ(QApplication::focusWidget(), world.card);
    const QImage unfocused = web->grab().toImage();
    web->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(web->hasFocus());
    EXPECT_NE(web->grab().toImage(), unfocused) << "no focus mark";
    int pressed = 0;
    QObject::connect(web, &QAbstractButton::clicked, [&] { ++pressed; });
    // The window's own handler is not run: it would open the browser.
    web->disconnect(world.dlg.get());
    QTest::keyClick(web, Qt::Key_Space);
    EXPECT_EQ(pressed, 1);
    QTest::keyClick(web, Qt::Key_Return);
    EXPECT_EQ(pressed, 2);
    QTest::keyClick(web, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pressed, 3);

    world.dlg->SleepButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(world.dlg->SleepButton(), Qt::Key_Return);
    EXPECT_TRUE(world.dlg->Hidden());
    QTest::keyClick(world.dlg->SleepButton(), Qt::Key_Space);
    EXPECT_FALSE(world.dlg->Hidden());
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
