// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology reads through QAccessible: the tree's items with their names, states
// and children, and the skin buttons' names.
#include <gtest/gtest.h>

#include <QAccessible>

#include "TreeFixture.h"
#include "controls/CHoverButton.h"

namespace {

using AccessibilityTest = TreeFixture;

// Reads one tree through QAccessible in three stages: collapsed, then opened with a child clicked,
// then after deletions. The stages share the same items and interface pointers, so a step moved
// out of order changes what the later expectations see.
TEST_F(AccessibilityTest, TheTreeShowsItsItemsNamesStatesAndChildren) {
    CTreeItem* folder = tree->InsertItem(QStringLiteral("Saves"), nullptr, true);
    CTreeItem* save = tree->InsertItem(QStringLiteral("Harbour Tales"), folder, true);
    tree->InsertItem(QStringLiteral("Kart Circuit"), folder, true);
    CTreeItem* drive = tree->InsertItem(QStringLiteral("DATA"), nullptr, true);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tree);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Tree);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Local Tree"));
    EXPECT_TRUE(iface->state().multiSelectable);
    // Four items were inserted, yet the tree counts 2 children, Saves and DATA, because items
    // below a folder belong to that folder's interface. The check is an ASSERT since child(0) and
    // child(1) are used without another count.
    ASSERT_EQ(iface->childCount(), 2);

    QAccessibleInterface* folderIface = iface->child(0);
    ASSERT_NE(folderIface, nullptr);
    EXPECT_EQ(folderIface->role(), QAccessible::TreeItem);
    EXPECT_EQ(folderIface->text(QAccessible::Name), QStringLiteral("Saves"));
    // The folder is still collapsed here and already reports both children, so the count does not
    // depend on what is expanded.
    EXPECT_EQ(folderIface->childCount(), 2);
    EXPECT_TRUE(folderIface->state().expandable);
    EXPECT_TRUE(folderIface->state().collapsed);
    EXPECT_EQ(folderIface->parent(), iface);
    EXPECT_EQ(iface->indexOfChild(folderIface), 0);
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name), QStringLiteral("DATA"));
    EXPECT_EQ(iface->child(1)->childCount(), 0);
    EXPECT_FALSE(iface->child(1)->state().expandable);
    // The same interface every time it is asked for.
    EXPECT_EQ(iface->child(0), folderIface);

    // The folder has to open first, as its child has no visible row to click while it is
    // collapsed. The click is what makes the child selected and focused for the checks below.
    tree->Expand(folder, TVE_EXPAND);
    Click(LabelPoint(save));
    QAccessibleInterface* saveIface = folderIface->child(0);
    ASSERT_NE(saveIface, nullptr);
    EXPECT_EQ(saveIface->text(QAccessible::Name), QStringLiteral("Harbour Tales"));
    EXPECT_TRUE(folderIface->state().expanded);
    EXPECT_TRUE(saveIface->state().selected);
    EXPECT_TRUE(saveIface->state().focused);
    EXPECT_FALSE(folderIface->child(1)->state().selected);
    EXPECT_EQ(saveIface->parent(), folderIface);
    EXPECT_EQ(folderIface->indexOfChild(saveIface), 0);
    EXPECT_EQ(iface->focusChild(), saveIface);
    const QRect row = saveIface->rect();
    // The hit test answers one level at a time: the centre of the save's row, asked of the tree,
    // gives the top-level folder that holds the save, not the save itself.
    EXPECT_EQ(iface->childAt(row.center().x(), row.center().y()), folderIface);

    // A deleted item's interface goes with it.
    const QAccessible::Id id = QAccessible::uniqueId(saveIface);
    // The id is taken before this call because saveIface must not be used after it; looking the id
    // up gives null without touching the old pointer.
    tree->DeleteItem(save, true);
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    EXPECT_EQ(folderIface->childCount(), 1);
    // This removes the folder and the drive too, so from here on only the tree's own interface is
    // asked.
    tree->DeleteAllItems(true);
    EXPECT_EQ(iface->childCount(), 0);
    (void)drive;
}

// Only the up bitmap's name is given, so the spoken name has to come from it. It is not always
// that name without its last letter: WEBU reads as Website and BTNOKU as OK.
TEST(AccessibleButtons, SkinButtonsSayWhatTheyDo) {
    const struct {
        const wchar_t* up;
        const char* name;
    } cases[] = {{L"EXITU", "Exit"},        {L"SLEEPU", "Sleep"}, {L"WEBU", "Website"}, {L"BTNOKU", "OK"},
                 {L"BTNCANCELU", "Cancel"}, {L"BTNYESU", "Yes"},  {L"BTNNOU", "No"}};
    for (const auto& c : cases) {
        CHoverButton button(c.up, nullptr, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromLatin1(c.name));
    }
}

}  // namespace

#include "controls/CSkinMenu.h"

namespace {
// The context menu takes the skin's colours: the item under the pointer in the trees' selection
// fill on the white body.
TEST(SkinMenu, TheActiveItemShowsTheTreesSelectionColour) {
    CSkinMenu menu;
    QAction* refresh = menu.addAction(QStringLiteral("Refresh"));
    menu.addAction(QStringLiteral("Format Drive"))->setEnabled(false);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Making the action active in code takes the place of a pointer over it, so the picture does
    // not depend on where the real cursor is.
    menu.setActiveAction(refresh);
    const QImage shot = menu.grab().toImage();
    const QRect item = menu.actionGeometry(refresh);
    EXPECT_EQ(shot.pixelColor(item.left() + 4, item.center().y()), QColor(14, 74, 165));
    // The second action, at index 1, is disabled and not active, so its row must keep the white
    // body colour while the first one is filled.
    const QRect other = menu.actionGeometry(menu.actions().at(1));
    EXPECT_EQ(shot.pixelColor(other.left() + 4, other.center().y()), QColor(255, 255, 255));
    menu.close();
}
}  // namespace
