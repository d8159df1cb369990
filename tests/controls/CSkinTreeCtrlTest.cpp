// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <random>
#include <tuple>

#include "TreeFixture.h"
#include "controls/CSkinTreeCtrl.h"

namespace {

using TreeTest = TreeFixture;

// A copy of an item's layout fields, so that a state can be kept and compared after a later layout
// has overwritten the items. A hidden item has row -1 and shown 0, while its depth stays valid.
struct RowState {
    int row, shown, depth;
    bool operator==(const RowState&) const = default;
};

// The result follows the order of the given list and not the order in the tree, so two calls
// compare item by item. The items must still exist.
std::vector<RowState> Rows(const std::vector<CTreeItem*>& items) {
    std::vector<RowState> rows;
    for (const CTreeItem* item : items) rows.push_back({item->row, item->shown, item->depth});
    return rows;
}

// nMax comes back in the bar's exclusive form. For a tree with rows it is one less than the row
// count: 40 rows read back as 39.
SCROLLINFO BarState(CSkinScrollBar* bar) {
    SCROLLINFO info;
    bar->GetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS);
    return info;
}

TEST_F(TreeTest, CreationSizesTheTreeToItsBackgroundAndAnEmptyTreePaintsOnlyIt) {
    EXPECT_EQ(tree->size(), QSize(287, 270));
    EXPECT_EQ(tree->pos(), QPoint(0, 0));
    EXPECT_EQ(tree->objectName(), QStringLiteral("Local Tree"));
    EXPECT_EQ(tree->ControlId(), 1000u);
    // The layout ran with no rows: nMax -2 is kept as the exclusive -1, below the minimum 0, and
    // the bar swaps the two.
    EXPECT_EQ(BarState(bar).nMin, -1);
    EXPECT_EQ(BarState(bar).nMax, 0);
    // The page counts whole rows: 270 / 17 = 15, with 15 pixels left over for part of a sixteenth
    // row.
    EXPECT_EQ(BarState(bar).nPage, 15u);
    EXPECT_FALSE(bar->isVisible());

    const QImage painted = tree->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage background =
        LoadBitmapResource(164, QSize(287, 270)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(painted, background.copy(0, 0, 287, 270));
}

// New items start collapsed, so only A and B have rows at first. Expanding A moves B from row 1 to
// 3, because A1 and A2 come in between while A1x stays hidden behind A1. Opening A1 then gives A1x
// row 2 and pushes A2 and B down by one.
TEST_F(TreeTest, CollapsedParentsHideTheirDescendantsAndExpandingRenumbers) {
    CTreeItem* a = tree->InsertItem(QStringLiteral("A"), nullptr, true);
    CTreeItem* a1 = tree->InsertItem(QStringLiteral("A1"), a, true);
    CTreeItem* a1x = tree->InsertItem(QStringLiteral("A1x"), a1, true);
    CTreeItem* a2 = tree->InsertItem(QStringLiteral("A2"), a, true);
    CTreeItem* b = tree->InsertItem(QStringLiteral("B"), nullptr, true);
    const std::vector<CTreeItem*> all{a, a1, a1x, a2, b};

    EXPECT_EQ(Rows(all), (std::vector<RowState>{{0, 1, 0}, {-1, 0, 1}, {-1, 0, 2}, {-1, 0, 1}, {1, 1, 0}}));
    EXPECT_EQ(tree->GetRowTotal(), 2);

    tree->Expand(a, TVE_EXPAND);
    EXPECT_EQ(Rows(all), (std::vector<RowState>{{0, 1, 0}, {1, 1, 1}, {-1, 0, 2}, {2, 1, 1}, {3, 1, 0}}));
    tree->Expand(a1, TVE_TOGGLE);
    EXPECT_EQ(Rows(all), (std::vector<RowState>{{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 1}, {4, 1, 0}}));
    tree->Expand(a, TVE_COLLAPSE);
    EXPECT_EQ(Rows(all), (std::vector<RowState>{{0, 1, 0}, {-1, 0, 1}, {-1, 0, 2}, {-1, 0, 1}, {1, 1, 0}}));
    EXPECT_EQ(a1->expanded, 1);  // a collapsed ancestor keeps the inner flags
}

// Insertions lay the tree out without walking it; the result must be what a full layout gives.
TEST_F(TreeTest, InsertionLaysOutAsAFullLayoutWould) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated. Adding or
    // removing a call to random() changes all that follows it.
    std::mt19937 random(7);
    std::vector<CTreeItem*> items;
    for (int i = 0; i < 400; ++i) {
        // The first item has to go to the top level, since there is nothing to pick from and the
        // remainder by zero would be undefined. Later items do so about one time in four.
        CTreeItem* parent = items.empty() || random() % 4 == 0 ? nullptr : items[random() % items.size()];
        items.push_back(tree->InsertItem(QStringLiteral("n%1").arg(i), parent, random() % 2 == 0));
        if (random() % 5 == 0)
            tree->Expand(items[random() % items.size()], TVE_TOGGLE);
        if (random() % 7 == 0) {
            // As the card browser does: a flag written directly, then items inserted below it.
            CTreeItem* marked = items[random() % items.size()];
            // Writing the flag directly bypasses Expand, so no rows are renumbered at this moment.
            // The insertion that follows has to bring the layout in line with the changed flag,
            // whether it goes below the marked item or below its first child.
            marked->expanded ^= 1;
            CTreeItem* below = marked->firstChild ? marked->firstChild : marked;
            items.push_back(tree->InsertItem(QStringLiteral("m%1").arg(i), below, false));
        }
        if (random() % 6 == 0) {
            // Before a sibling, as the history folder puts a new state first.
            CTreeItem* sibling = items[random() % items.size()];
            // Top-level items hang under the hidden root, but InsertItem takes nullptr for the top
            // level, so the root is translated.
            CTreeItem* parent = sibling->parent == tree->GetRootItem() ? nullptr : sibling->parent;
            CTreeItem* item = tree->InsertItem(QStringLiteral("b%1").arg(i), parent, false, sibling);
            ASSERT_EQ(item->nextSibling, sibling);
            items.push_back(item);
        }
        if (i % 50 == 49) {
            // Has to be copied before RecalcLayout, which writes to the same fields. Without the
            // copy the full layout would be compared with itself.
            const std::vector<RowState> incremental = Rows(items);
            const int total = tree->GetRowTotal();
            tree->RecalcLayout();
            ASSERT_EQ(Rows(items), incremental) << "after " << i + 1 << " insertions";
            ASSERT_EQ(tree->GetRowTotal(), total);
        }
    }
}

TEST_F(TreeTest, RowsAndRectanglesFollowTheScrolledView) {
    const auto items = AddTopLevel(30);
    CTreeItem* child = tree->InsertItem(QStringLiteral("child"), items[2], true);
    // The child takes row 3 and moves items[3] to row 4. From there on an item's row is one more
    // than its index.
    tree->Expand(items[2], TVE_EXPAND);

    QRect r;
    tree->GetRowRect(items[3], &r);
    EXPECT_EQ(r, QRect(0, 4 * 17, 287, 17));
    tree->GetGlyphRect(child, &r);
    // Each level shifts by 20 pixels: glyphs start at 25 and labels at 40 for a top-level item, so
    // this child at depth 1 has them at 45 and 60.
    EXPECT_EQ(r, QRect(25 + 20, 3 * 17, 16, 16));
    tree->GetLabelRect(child, &r);
    EXPECT_EQ(r.left(), 40 + 20);
    EXPECT_EQ(r.height(), 17);
    EXPECT_GT(r.width(), 0);
    // With a null item GetLabelRect leaves the caller's rectangle alone, unlike GetRowRect, which
    // empties it for an item it refuses.
    QRect untouched(1, 2, 3, 4);
    tree->GetLabelRect(nullptr, &untouched);
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));

    EXPECT_EQ(tree->HitTest(100, 3 * 17 + 5), child);
    EXPECT_EQ(tree->HitTest(100, 4 * 17), items[3]);
    // Fifteen whole rows and the cut one at the bottom, which counts as displayed.
    EXPECT_EQ(tree->GetDisplayedRows().size(), 16u);

    // Scrolled to row 10: row 10 is on top, rows above have empty rectangles.
    bar->SetScrollPos(10, true);
    // The bar is moved first because the tree takes its position from the bar, not from the number
    // passed here; other tests pass 0 and still land on the bar's position.
    tree->OnVScroll(SB_THUMBTRACK, 10, bar);
    EXPECT_EQ(tree->GetScrollPosition(), 10);
    EXPECT_EQ(tree->HitTest(5, 1), items[9]);
    tree->GetRowRect(items[3], &r);
    EXPECT_TRUE(r.isEmpty());
    // The lowest pixel belongs to the cut row: 269 / 17 = 15, so it is row 10 + 15 = 25, which is
    // items[24] because of the child above it.
    EXPECT_EQ(tree->HitTest(5, 269), items[24]);
}

TEST_F(TreeTest, TheLastShortRowsLeaveTheRestEmpty) {
    const auto items = AddTopLevel(3);
    EXPECT_EQ(tree->HitTest(5, 3 * 17 + 1), nullptr);
    // Pixel 50 is the last one of the third row; the check before it looks two pixels lower, where
    // no row is left.
    EXPECT_EQ(tree->HitTest(5, 2 * 17 + 16), items[2]);
}

// Turning redraw off holds back the bar and the list of displayed rows, but items are still
// counted into the layout. The test updates the bar and refreshes the view itself after turning
// redraw on again.
TEST_F(TreeTest, WithRedrawOffTheBarAndTheViewWait) {
    tree->SetRedraw(false);
    const auto items = AddTopLevel(40);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(tree->GetDisplayedRows().empty());
    EXPECT_EQ(tree->GetRowTotal(), 40);
    tree->SetRedraw(true);
    tree->UpdateScrollBar();
    tree->Refresh();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(BarState(bar).nMax, 39);
    EXPECT_EQ(tree->HitTest(5, 5), items[0]);
}

// The walk goes to the first child, then to the next sibling, then to the next sibling of the
// nearest ancestor that has one. A1x has neither child nor sibling, so it leads through A1 to A2.
// B was inserted second but comes last, so the order is that of the tree and not of insertion.
TEST_F(TreeTest, NextItemWalksEveryItemInTreeOrder) {
    CTreeItem* a = tree->InsertItem(QStringLiteral("A"), nullptr, false);
    CTreeItem* b = tree->InsertItem(QStringLiteral("B"), nullptr, false);
    CTreeItem* a1 = tree->InsertItem(QStringLiteral("A1"), a, false);
    CTreeItem* a1x = tree->InsertItem(QStringLiteral("A1x"), a1, false);
    CTreeItem* a2 = tree->InsertItem(QStringLiteral("A2"), a, false);
    // Collapsed items do not hide their children from the walk.
    EXPECT_EQ(tree->NextItem(a), a1);
    EXPECT_EQ(tree->NextItem(a1), a1x);
    EXPECT_EQ(tree->NextItem(a1x), a2);
    EXPECT_EQ(tree->NextItem(a2), b);
    EXPECT_EQ(tree->NextItem(b), nullptr);
    EXPECT_EQ(tree->NextItem(tree->GetRootItem()), nullptr);
    EXPECT_EQ(tree->NextItem(nullptr), nullptr);
}

TEST_F(TreeTest, ItemsOfAnotherTreeAndTheRootAreRefused) {
    CSkinTreeCtrl other(nullptr, 165);
    CTreeItem* foreign = other.InsertItem(QStringLiteral("foreign"), nullptr, false);
    CTreeItem* mine = tree->InsertItem(QStringLiteral("mine"), nullptr, true);
    CTreeItem* root = tree->GetRootItem();
    // The cast gives all three entries the same type; a bare nullptr would keep the list's type
    // from being deduced.
    for (CTreeItem* refused : {foreign, root, static_cast<CTreeItem*>(nullptr)}) {
        EXPECT_FALSE(tree->DeleteItem(refused, true));
        EXPECT_FALSE(tree->SelectItem(refused, 0, false, false));
        EXPECT_FALSE(tree->AddToSelection(refused));
        EXPECT_FALSE(tree->Expand(refused, TVE_EXPAND));
        EXPECT_EQ(tree->NextItem(refused), nullptr);
        EXPECT_TRUE(tree->GetItemText(refused).isEmpty());
        QRect r(1, 1, 1, 1);
        tree->GetRowRect(refused, &r);
        EXPECT_TRUE(r.isEmpty());
    }
    EXPECT_EQ(tree->InsertItem(QStringLiteral("x"), foreign, true), nullptr);
    EXPECT_EQ(tree->CountSelected(), 0);
    // The refused calls left both trees as they were. The hidden root is not counted.
    EXPECT_EQ(tree->ItemCount(), 1u);
    EXPECT_EQ(tree->GetItemText(mine), QStringLiteral("mine"));
    EXPECT_EQ(other.ItemCount(), 1u);
}

TEST_F(TreeTest, DeletingAnItemCallsTheHookForEveryDescendant) {
    CTreeItem* a = tree->InsertItem(QStringLiteral("A"), nullptr, true);
    CTreeItem* a1 = tree->InsertItem(QStringLiteral("A1"), a, true);
    tree->InsertItem(QStringLiteral("A1x"), a1, true);
    tree->InsertItem(QStringLiteral("A1y"), a1, true);
    tree->InsertItem(QStringLiteral("A2"), a, true);
    CTreeItem* b = tree->InsertItem(QStringLiteral("B"), nullptr, true);
    tree->Expand(a, TVE_EXPAND);
    tree->AddToSelection(a1);
    tree->AddToSelection(b);

    EXPECT_TRUE(tree->DeleteItem(a, true));
    // A parent reaches the hook before its children, and each branch is finished before the next
    // sibling: A1x and A1y come before A2.
    EXPECT_EQ(tree->deletedLabels, (std::vector<QString>{"A", "A1", "A1x", "A1y", "A2"}));
    EXPECT_EQ(tree->ItemCount(), 1u);
    EXPECT_EQ(tree->GetRootItem()->firstChild, b);
    EXPECT_EQ(b->prevSibling, nullptr);
    EXPECT_EQ(b->row, 0);
    EXPECT_EQ(tree->GetRowTotal(), 1);
    // A1 was selected and went with its parent, so it must leave the selection too. B alone
    // remains.
    EXPECT_EQ(tree->CountSelected(), 1);
    EXPECT_EQ(tree->HitTest(5, 5), b);
}

TEST_F(TreeTest, DeleteChildrenAndExpandWithDeletionEmptyTheItem) {
    CTreeItem* folder = tree->InsertItem(QStringLiteral("F"), nullptr, true);
    for (int i = 0; i < 5; ++i) tree->InsertItem(QStringLiteral("s%1").arg(i), folder, true);
    // The folder itself stays, so the hook sees five labels and one item is still counted.
    tree->DeleteChildren(folder);
    EXPECT_EQ(folder->firstChild, nullptr);
    EXPECT_EQ(tree->deletedLabels.size(), 5u);
    EXPECT_EQ(tree->ItemCount(), 1u);

    for (int i = 0; i < 3; ++i) tree->InsertItem(QStringLiteral("t%1").arg(i), folder, true);
    tree->Expand(folder, TVE_EXPAND);
    tree->deletedLabels.clear();
    // An action of 0 deletes the children through the hook, in their order, and leaves the folder
    // collapsed. Expanded before the call, the folder shows that the flag is really reset.
    EXPECT_TRUE(tree->Expand(folder, 0));
    EXPECT_EQ(tree->deletedLabels, (std::vector<QString>{"t0", "t1", "t2"}));
    EXPECT_EQ(folder->expanded, 0);
    EXPECT_EQ(folder->firstChild, nullptr);
    // New children go in as before.
    CTreeItem* again = tree->InsertItem(QStringLiteral("again"), folder, true);
    EXPECT_EQ(folder->firstChild, again);
    // The first child after an emptying must not link back to a sibling that was deleted.
    EXPECT_EQ(again->prevSibling, nullptr);
}

// A hook that keeps an item cannot leave it behind its deleted parent.
class KeepingTree : public ProbeTree {
public:
    using ProbeTree::ProbeTree;
    // Reports success for a kept item without deleting it, so the caller cannot tell from the
    // result that the item is still there. A null item is passed on, as the base class refuses it
    // itself.
    bool DeleteItem(CTreeItem* item, bool relayout) override {
        if (item && item->label.startsWith(QStringLiteral("keep")))
            return true;
        return ProbeTree::DeleteItem(item, relayout);
    }
};

TEST_F(TreeTest, ChildrenAHookKeepsGoWithTheirParent) {
    KeepingTree keeping(bar);
    CTreeItem* folder = keeping.InsertItem(QStringLiteral("F"), nullptr, false);
    keeping.InsertItem(QStringLiteral("keep me"), folder, false);
    keeping.InsertItem(QStringLiteral("s"), folder, false);
    EXPECT_TRUE(keeping.DeleteItem(folder, true));
    // The folder's label does not match, so it is really deleted. A count of zero shows that the
    // tree took the kept child away with it although the hook had left it.
    EXPECT_EQ(keeping.ItemCount(), 0u);
    EXPECT_EQ(keeping.GetRootItem()->firstChild, nullptr);
}

// A hook that deletes the next sibling itself, as a browser's rebuild may.
class SiblingDeletingTree : public ProbeTree {
public:
    using ProbeTree::ProbeTree;
    bool DeleteItem(CTreeItem* item, bool relayout) override {
        // Read before the deletion, because the item may not be touched once it is gone.
        CTreeItem* next = item ? item->nextSibling : nullptr;
        const bool deleted = ProbeTree::DeleteItem(item, relayout);
        // Deleting s0 takes s1 with it within the same call. A loop over the children that had
        // remembered s1 as its next item would be left with a deleted one. The qualified call
        // skips this override, so the chain stops there.
        if (next && next->label == QStringLiteral("s1"))
            ProbeTree::DeleteItem(next, relayout);
        return deleted;
    }
};

TEST_F(TreeTest, EveryChildReachesTheHookWhenAHookDeletesSiblings) {
    SiblingDeletingTree siblings(bar);
    CTreeItem* folder = siblings.InsertItem(QStringLiteral("F"), nullptr, false);
    for (int i = 0; i < 4; ++i) siblings.InsertItem(QStringLiteral("s%1").arg(i), folder, false);
    EXPECT_TRUE(siblings.DeleteItem(folder, true));
    // Each label appears exactly once: s1 is not reported a second time, and s2 and s3 are not
    // skipped after it.
    EXPECT_EQ(siblings.deletedLabels, (std::vector<QString>{"F", "s0", "s1", "s2", "s3"}));
    EXPECT_EQ(siblings.ItemCount(), 0u);
}

TEST_F(TreeTest, DeletingTheRowsAtTheBottomBringsTheViewBack) {
    CTreeItem* top = tree->InsertItem(QStringLiteral("top"), nullptr, true);
    CTreeItem* folder = tree->InsertItem(QStringLiteral("folder"), nullptr, true);
    for (int i = 0; i < 40; ++i) tree->InsertItem(QStringLiteral("s%1").arg(i), folder, false);
    for (int i = 0; i < 5; ++i) tree->InsertItem(QStringLiteral("tail%1").arg(i), nullptr, false);
    tree->Expand(folder, TVE_EXPAND);
    ASSERT_EQ(tree->GetRowTotal(), 47);
    // 100 is beyond the end and is cut to the furthest position. 47 rows give an exclusive maximum
    // of 46, less the page of 15 is 31.
    bar->SetScrollPos(100, true);
    tree->OnVScroll(SB_THUMBTRACK, 0, bar);
    ASSERT_EQ(tree->GetScrollPosition(), 47 - 1 - 15);

    EXPECT_TRUE(tree->DeleteItem(folder, true));
    // The folder and its 40 children, each through the hook.
    EXPECT_EQ(tree->deletedLabels.size(), 41u);
    // Six rows are left: everything fits, the view starts at the top again.
    EXPECT_EQ(tree->GetScrollPosition(), 0);
    EXPECT_EQ(tree->HitTest(5, 5), top);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(TreeTest, DeletingSomeRowsAtTheBottomKeepsTheViewFilled) {
    const auto items = AddTopLevel(60);
    // 44 is the furthest position for 60 rows, 59 - 15, so the view is at the very end when its
    // lower rows are deleted.
    bar->SetScrollPos(44, true);
    tree->OnVScroll(SB_THUMBTRACK, 0, bar);
    ASSERT_EQ(tree->GetScrollPosition(), 44);
    for (int i = 30; i < 60; ++i) tree->AddToSelection(items[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(tree->DeleteSelectedItems());
    EXPECT_EQ(tree->deletedLabels.size(), 30u);
    // 30 rows left: the furthest the bar allows is 30 - 1 - 15.
    EXPECT_EQ(tree->GetScrollPosition(), 14);
    // The tree and the bar each hold a position, and both have to come back to 14; a difference
    // would make the next scroll jump.
    EXPECT_EQ(bar->GetScrollPos(), 14);
    EXPECT_EQ(BarState(bar).nMax, 29);
    EXPECT_EQ(tree->HitTest(5, 5), items[14]);
    EXPECT_TRUE(tree->GetSelection().empty());
    // Redraw must be on when the call returns, or later changes would not reach the view and the
    // bar.
    EXPECT_TRUE(tree->IsRedrawOn());
}

// A1 is not selected itself but goes with A. B lies between the two selected items and moves up to
// row 0.
TEST_F(TreeTest, DeleteSelectedItemsTakesTheSelectedSubtrees) {
    CTreeItem* a = tree->InsertItem(QStringLiteral("A"), nullptr, true);
    tree->InsertItem(QStringLiteral("A1"), a, true);
    CTreeItem* b = tree->InsertItem(QStringLiteral("B"), nullptr, true);
    CTreeItem* c = tree->InsertItem(QStringLiteral("C"), nullptr, true);
    tree->AddToSelection(a);
    tree->AddToSelection(c);
    EXPECT_TRUE(tree->DeleteSelectedItems());
    EXPECT_EQ(tree->deletedLabels, (std::vector<QString>{"A", "A1", "C"}));
    EXPECT_EQ(b->row, 0);
    EXPECT_EQ(tree->GetRowTotal(), 1);
    EXPECT_EQ(tree->CountSelected(), 0);
}

TEST_F(TreeTest, DeleteAllItemsLeavesNothingBehind) {
    // A nested child, a selection and a focus are set up first, so that the checks below would
    // find a pointer left over from any of them.
    auto items = AddTopLevel(20);
    tree->InsertItem(QStringLiteral("child"), items[0], true);
    tree->SelectItem(items[3], 0, false, false);
    tree->AddToSelection(items[4]);
    EXPECT_TRUE(tree->DeleteAllItems(true));
    EXPECT_EQ(tree->ItemCount(), 0u);
    EXPECT_EQ(tree->CountSelected(), 0);
    EXPECT_TRUE(tree->GetSelection().empty());
    EXPECT_TRUE(tree->GetDisplayedRows().empty());
    EXPECT_EQ(tree->GetFocusItem(), nullptr);
    EXPECT_EQ(tree->GetRowTotal(), 0);
    EXPECT_TRUE(tree->deletedLabels.empty());  // no hook: the items simply go
    EXPECT_EQ(tree->HitTest(5, 5), nullptr);
    // Keys and clicks find nothing; the tree fills again as new.
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::mouseClick(tree, Qt::LeftButton, Qt::NoModifier, QPoint(60, 5));
    CTreeItem* fresh = tree->InsertItem(QStringLiteral("fresh"), nullptr, true);
    EXPECT_EQ(fresh->row, 0);
    EXPECT_EQ(tree->HitTest(60, 5), fresh);
}

// The drop highlight is one of the tree's own items or none, and goes with its item however the
// item is deleted: a deleted item is never drawn or touched again.
TEST_F(TreeTest, TheDropHighlightGoesWithItsItem) {
    struct Case {
        // Gets both items, as the cases differ in which one they delete. The highlight is on the
        // child in each case.
        const char* how;
        std::function<void(CTreeItem* parent, CTreeItem* child)> remove;
    };
    const Case cases[] = {
        {"the item deleted", [&](CTreeItem*, CTreeItem* child) { tree->DeleteItem(child, true); }},
        {"its parent deleted", [&](CTreeItem* parent, CTreeItem*) { tree->DeleteItem(parent, true); }},
        {"its parent emptied", [&](CTreeItem* parent, CTreeItem*) { tree->DeleteChildren(parent); }},
        {"the selection deleted",
         [&](CTreeItem*, CTreeItem* child) {
             tree->SelectItem(child, 0, false, false);
             tree->DeleteSelectedItems();
         }},
        {"every item deleted", [&](CTreeItem*, CTreeItem*) { tree->DeleteAllItems(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Removes what the case before left, including its "Other" row.
        tree->DeleteAllItems(true);
        CTreeItem* parent = tree->InsertItem(QStringLiteral("Folder"), nullptr, true);
        CTreeItem* child = tree->InsertItem(QStringLiteral("Save"), parent, true);
        CTreeItem* other = tree->InsertItem(QStringLiteral("Other"), nullptr, true);
        tree->Expand(parent, TVE_EXPAND);
        tree->SetDropHighlight(child);
        // Must hold before the removal; otherwise the check for no highlight would pass without
        // showing anything.
        ASSERT_EQ(tree->DropHighlight(), child);
        c.remove(parent, child);
        EXPECT_EQ(tree->DropHighlight(), nullptr);
        tree->grab();  // painting after it touches nothing that went (the sanitizer build checks)
        // When every item was deleted this one is gone as well, so its membership is asked before
        // the pointer is used as an item.
        if (tree->IsOwnItem(other)) {
            tree->SetDropHighlight(other);
            EXPECT_EQ(tree->DropHighlight(), other) << "another row can take it after";
        }
    }

    // Only the tree's own items: another tree's, or the hidden root, are none.
    ProbeTree otherTree(nullptr);
    CTreeItem* foreign = otherTree.InsertItem(QStringLiteral("Foreign"), nullptr, false);
    tree->SetDropHighlight(foreign);
    EXPECT_EQ(tree->DropHighlight(), nullptr);
    tree->SetDropHighlight(tree->GetRootItem());
    EXPECT_EQ(tree->DropHighlight(), nullptr);
}

// Paints with one selected item and reports the colour in the middle of its label's first pixels.
class PaintTest : public TreeFixture {
protected:
    // Paints the tree anew on each call, so the colour reflects the tree's state at that moment.
    // The point is in the tree's coordinates.
    QColor PixelAt(QPoint p) { return QColor(tree->grab().toImage().pixel(p)); }
};

TEST_F(PaintTest, SelectionIsFilledWithTheFocusAndOutlinedWithout) {
    const auto items = AddTopLevel(3);
    tree->SelectItem(items[1], 0, false, false);
    QRect label;
    tree->GetLabelRect(items[1], &label);
    const QPoint inside(label.left() + 1, label.bottom() - 1);  // below the text

    tree->setFocus();
    QApplication::processEvents();
    // The filled selection depends on the focus, so a test window that did not get it stops the
    // test here instead of failing on a colour.
    ASSERT_TRUE(tree->hasFocus());
    EXPECT_EQ(PixelAt(inside), QColor(14, 74, 165));

    tree->clearFocus();
    QApplication::processEvents();
    EXPECT_NE(PixelAt(inside), QColor(14, 74, 165));
    const QImage outlined = tree->grab().toImage();
    // The outline is dotted, so its grey pixels are counted along one line instead of testing a
    // single point that might fall in a gap. More than a quarter of the label's width must be
    // grey.
    int dots = 0;
    for (int x = label.left(); x < label.right(); ++x)
        if (QColor(outlined.pixel(x, label.top() + 1)) == QColor(150, 150, 150))
            ++dots;
    EXPECT_GT(dots, label.width() / 4);

    // A disabled tree draws no selection.
    tree->setFocus();
    // The focus was just given back, since without it the fill would be absent even in an enabled
    // tree.
    tree->Enable(false);
    EXPECT_NE(PixelAt(inside), QColor(14, 74, 165));
}

// The row a drag would drop onto is drawn apart from both an ordinary row and a selected one, in
// the selection's colour, and only while the tree is enabled.
TEST_F(PaintTest, TheDropHighlightDiffersFromAPlainAndFromASelectedRow) {
    const auto items = AddTopLevel(3);
    QRect row;
    tree->GetRowRect(items[1], &row);
    QRect label;
    tree->GetLabelRect(items[1], &label);
    // Cuts the picture to the one row, so that two states can be compared whole. It paints again
    // on each call.
    auto rowImage = [&] { return tree->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(row); };
    tree->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(tree->hasFocus());

    const QImage plain = rowImage();
    tree->SelectItem(items[1], 0, false, false);
    const QImage selected = rowImage();
    tree->ClearSelection();
    tree->Refresh();
    // Clearing the selection must give back the plain row exactly. The differences found from here
    // on then come from the highlight alone.
    ASSERT_EQ(rowImage(), plain);

    tree->SetDropHighlight(items[1]);
    const QImage highlighted = rowImage();
    EXPECT_NE(highlighted, plain);
    EXPECT_NE(highlighted, selected);
    // Outlined in the selection colour, left of the label (over the item's picture) too.
    const QImage tree1 = tree->grab().toImage();
    EXPECT_EQ(QColor(tree1.pixel(label.left() - 10, label.top())), QColor(14, 74, 165));
    EXPECT_EQ(QColor(tree1.pixel(label.center().x(), label.bottom())), QColor(14, 74, 165));
    // Only that row: its neighbours are drawn as before.
    QRect above;
    tree->GetRowRect(items[0], &above);
    // Taken off for one picture and put back for the next, so the row above is compared between
    // two paintings that differ in nothing but the highlight.
    tree->SetDropHighlight(nullptr);
    const QImage clear = tree->grab().toImage();
    tree->SetDropHighlight(items[1]);
    EXPECT_EQ(tree->grab().toImage().copy(above), clear.copy(above));

    // A selected row under the drag still shows it has the drop.
    tree->SelectItem(items[1], 0, false, false);
    // A highlight drawn just like the selection would be lost on a selected row, so the
    // combination has to look different from the selection alone.
    EXPECT_NE(rowImage(), selected);

    tree->SetDropHighlight(nullptr);
    EXPECT_EQ(rowImage(), selected);
    tree->ClearSelection();
    tree->SetDropHighlight(items[1]);
    tree->Enable(false);
    // Both pictures are taken with the tree disabled, because disabling changes how rows are drawn
    // and a comparison with the enabled row would prove nothing.
    const QImage disabledHighlighted = rowImage();
    tree->SetDropHighlight(nullptr);
    EXPECT_EQ(rowImage(), disabledHighlighted) << "a disabled tree draws no drop highlight";
}

// A label too long for its row is drawn cut in the middle with an ellipsis, so that the cut is
// seen and the end, where rows that read alike differ (" #2"), stays; a label that fits is drawn
// whole.
TEST_F(PaintTest, ALabelTooLongForItsRowIsCutInTheMiddleWithAnEllipsis) {
    const QString longLabel =
        QStringLiteral("SONIC ADVENTURE 2 BATTLE (FILE01:109 Emblems and a comment that runs on and on) #2");
    CTreeItem* shortItem = tree->InsertItem(QStringLiteral("Zelda"), nullptr, true);
    CTreeItem* longItem = tree->InsertItem(longLabel, nullptr, true);
    QRect longRect;
    tree->GetLabelRect(longItem, &longRect);
    ASSERT_FALSE(longRect.isEmpty());

    EXPECT_EQ(tree->ShownLabel(shortItem), QStringLiteral("Zelda"));
    const QString shown = tree->ShownLabel(longItem);
    // The place of the ellipsis splits the shown text in two: what stands before it must begin the
    // full label, and what stands after it must end the full label. A result of 0 or -1 would mean
    // that the start was lost or that nothing was cut.
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 0) << shown.toStdString();
    EXPECT_TRUE(longLabel.startsWith(shown.left(cut))) << shown.toStdString();
    EXPECT_TRUE(longLabel.endsWith(shown.mid(cut + 1))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(") #2"))) << shown.toStdString();
    EXPECT_LT(shown.size(), longLabel.size());
    EXPECT_EQ(longItem->label, longLabel);  // the item keeps its whole name for typing and the tip
}

// A cut through a number would make it read as another: "07:06:1…1 saves" for 11 saves. Wherever
// the middle of a label of numbers falls, the shown label keeps whole words from its start.
TEST_F(PaintTest, ACutLabelSplitsNoNumber) {
    const QString state = QStringLiteral("2026-12-20 07:06:11 \u00b7 11 saves, 1886 free");
    // The pads move the cut through the numbers of the state at the start and of the one at the end.
    for (int pad = 0; pad < 40; ++pad) {
        // With a pad of 0 the label simply starts and ends with a space. Each further step moves
        // both numbered parts by one character against the label's edges.
        const QString label = QString(pad, u'x') + QStringLiteral(" ") + state +
                              QStringLiteral(" and so on and so on and so on ") + state +
                              QStringLiteral(" ") + QString(pad, u'x');
        CTreeItem* item = tree->InsertItem(label, nullptr, true);
        const QString shown = tree->ShownLabel(item);
        // Deleted before the checks, since those can leave the loop body early. The texts are
        // copies and stay usable, and each label is laid out in a tree without the earlier ones.
        tree->DeleteItem(item, true);
        SCOPED_TRACE(shown.toStdString());
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        // No ellipsis means the label fitted, and then it has to be shown unchanged.
        if (cut < 0) {
            EXPECT_EQ(shown.toStdString(), label.toStdString());
            continue;
        }
        const QString before = shown.left(cut), after = shown.mid(cut + 1);
        ASSERT_TRUE(label.startsWith(before) && label.endsWith(after));
        // A number is split when the last kept character and the first dropped one are both
        // digits. Index before.size() is that first dropped character.
        const bool splitBefore =
            !before.isEmpty() && before.back().isDigit() && label[before.size()].isDigit();
        // The index in the full label where the kept end begins; the character before it is the
        // last one dropped. With 100 characters and 20 kept at the end this is 80, and character
        // 79 is the one compared.
        const qsizetype afterAt = label.size() - after.size();
        const bool splitAfter = !after.isEmpty() && after.front().isDigit() && label[afterAt - 1].isDigit();
        EXPECT_FALSE(splitBefore || splitAfter);
    }
}

class ImageTree : public ProbeTree {
public:
    using ProbeTree::ProbeTree;
    // Gives parent and child different pictures by depth, so both a top-level icon and a nested
    // one are drawn.
    int GetItemImage(CTreeItem* item) override { return item->depth == 0 ? 6 : 4; }
};

TEST_F(PaintTest, IconsAndGlyphsAreDrawnFromTheCurrentImageList) {
    ImageTree images(bar);
    // The rectangle is 1 by 1, but the tree takes its size from its background, and the checks
    // below read pixels far outside this rectangle.
    images.Create(QStringLiteral("Local Tree"), QRect(0, 0, 1, 1), host.get(), 1000);
    const ImageStrip normal{144, 16, 16, 8};
    const ImageStrip disabled{143, 16, 16, 8};
    images.SetImageLists(&normal, &disabled);
    CTreeItem* folder = images.InsertItem(QStringLiteral("PC Databases"), nullptr, true);
    images.InsertItem(QStringLiteral("save"), folder, true);

    const QImage background =
        LoadBitmapResource(164, QSize(287, 270)).toImage().convertToFormat(QImage::Format_RGB32);
    // Stops at the first pixel that differs. The bounds are inclusive because QRect's right() and
    // bottom() are the last column and row inside it.
    auto differsFromBackground = [&](const QImage& painted, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (painted.pixel(x, y) != background.pixel(x, y))
                    return true;
        return false;
    };
    QImage painted = images.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(differsFromBackground(painted, QRect(5, 0, 16, 16)));   // icon
    EXPECT_TRUE(differsFromBackground(painted, QRect(25, 0, 16, 16)));  // collapsed glyph
    // A copy with its own pixels, so it survives the next painting into the same variable.
    const QImage collapsedGlyph = painted.copy(25, 0, 16, 16);

    images.Expand(folder, TVE_EXPAND);
    painted = images.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(painted.copy(25, 0, 16, 16), collapsedGlyph);
    EXPECT_TRUE(differsFromBackground(painted, QRect(25, 17, 16, 16)));   // the child's icon, one level in
    // The child's icon sits in the column of its parent's glyph, 20 pixels right of the parent's
    // icon. Its own glyph would start at 45; the area is 15 wide to stop before the label, which
    // starts at 60.
    EXPECT_FALSE(differsFromBackground(painted, QRect(45, 17, 15, 16)));  // no glyph without children

    const QImage enabledIcon = painted.copy(5, 0, 16, 16);
    images.Enable(false);
    // The bar follows the tree's enabled state in both directions, without a call of its own.
    EXPECT_FALSE(bar->isEnabled());
    painted = images.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(painted.copy(5, 0, 16, 16), enabledIcon);
    images.Enable(true);
    EXPECT_TRUE(bar->isEnabled());
    // Enabling again must bring back the same icon pixel for pixel, so the switch to the disabled
    // pictures leaves nothing behind.
    EXPECT_EQ(images.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(5, 0, 16, 16), enabledIcon);
}

}  // namespace
