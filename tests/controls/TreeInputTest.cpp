// SPDX-License-Identifier: GPL-3.0-or-later
// Selection, keyboard, scrolling and the drag gesture of the tree, driven by real events.
#include <gtest/gtest.h>

#include "TreeFixture.h"

namespace {

using TreeInputTest = TreeFixture;

// Sends mouse, key and wheel events to a tree filled with known items, then compares its
// selection, focus item, scroll position and hook counters with fixed expectations. Points come
// from the item itself through LabelPoint and GlyphPoint, so an item needs a shown row before it
// can be clicked. State carries over from one event to the next within a test, so the order of the
// calls is part of what is tested. The click rules are a table of steps run in one loop; the other
// gestures have tests of their own.
struct Step {
    // Click and GlyphClick both use the left button and differ only in the point they hit;
    // RightClick goes to the label.
    enum Kind { Click, RightClick, GlyphClick } kind;
    // Index into the six items the loop adds for each case, so 0 to 5.
    int item;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// The steps run on a freshly filled tree, and the outcome is checked once, after the last step.
struct SelectionCase {
    const char* name;
    std::vector<Step> steps;
    // Compared as a sequence, so order counts: a click on 4 and then shift+click on 1 expects 1,
    // 2, 3, 4, not 4 first.
    std::vector<int> selected;  // in selection order
    // May name an item that is not selected: a glyph click on 4 after a click on 1 leaves 1
    // selected and the focus on 4.
    int focus;                  // -1: none
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// Ctrl+click leaves the focus where it is unless there is none or the focus item itself is
// deselected. Shift+click measures from the focus item and does not move it, so 2, shift+5,
// shift+3 ends as 2 to 3.
TEST_F(TreeInputTest, ClicksFollowTheSelectionRules) {
    const SelectionCase cases[] = {
        {"a plain click selects one item", {{Step::Click, 1}, {Step::Click, 3}}, {3}, 3},
        {"ctrl+click toggles",
         {{Step::Click, 1}, {Step::Click, 3, kCtrl}, {Step::Click, 4, kCtrl}, {Step::Click, 3, kCtrl}},
         {1, 4},
         1},
        {"ctrl+click on the only selected item empties the selection",
         {{Step::Click, 2}, {Step::Click, 2, kCtrl}},
         {},
         -1},
        {"ctrl+click into an empty selection sets the focus",
         {{Step::Click, 2}, {Step::Click, 2, kCtrl}, {Step::Click, 4, kCtrl}},
         {4},
         4},
        {"ctrl+click on the focus item hands the focus on",
         {{Step::Click, 2}, {Step::Click, 4, kCtrl}, {Step::Click, 2, kCtrl}},
         {4},
         4},
        {"shift+click selects from the focus item",
         {{Step::Click, 1}, {Step::Click, 4, kShift}},
         {1, 2, 3, 4},
         1},
        {"shift+click upwards", {{Step::Click, 4}, {Step::Click, 1, kShift}}, {1, 2, 3, 4}, 4},
        {"shift+click replaces the range",
         {{Step::Click, 2}, {Step::Click, 5, kShift}, {Step::Click, 3, kShift}},
         {2, 3},
         2},
        {"shift+click without a focus item", {{Step::Click, 3, kShift}}, {3}, 3},
        {"right click on an unselected item selects only it",
         {{Step::Click, 1}, {Step::Click, 3, kShift}, {Step::RightClick, 5}},
         {5},
         5},
        {"right click on a selected item keeps the selection",
         {{Step::Click, 1}, {Step::Click, 3, kShift}, {Step::RightClick, 2}},
         {1, 2, 3},
         1},
        {"a click on the glyph focuses without selecting", {{Step::Click, 1}, {Step::GlyphClick, 4}}, {1}, 4},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind; the case without a focus item relies on this.
        // The item pointers are fetched anew afterwards because the old ones name deleted items.
        tree->DeleteAllItems(true);
        const auto items = AddTopLevel(6);
        for (const Step& s : c.steps) {
            CTreeItem* item = items[static_cast<std::size_t>(s.item)];
            switch (s.kind) {
                case Step::Click:
                    Click(LabelPoint(item), s.mods);
                    break;
                case Step::RightClick:
                    QTest::mouseClick(tree, Qt::RightButton, s.mods, LabelPoint(item));
                    break;
                case Step::GlyphClick:
                    Click(GlyphPoint(item), s.mods);
                    break;
            }
        }
        std::vector<QString> expected;
        for (int i : c.selected) expected.push_back(items[static_cast<std::size_t>(i)]->label);
        EXPECT_EQ(SelectedLabels(), expected);
        // The index is used only when focus is not negative, so -1 is never cast to a huge
        // unsigned value.
        EXPECT_EQ(tree->GetFocusItem(), c.focus < 0 ? nullptr : items[static_cast<std::size_t>(c.focus)]);
    }
}

TEST_F(TreeInputTest, AGlyphClickTogglesEvenWithoutChildren) {
    const auto items = AddTopLevel(3);
    Click(GlyphPoint(items[1]));
    EXPECT_EQ(items[1]->expanded, 1);
    EXPECT_EQ(items[1]->selected, 0);
    Click(GlyphPoint(items[1]));
    EXPECT_EQ(items[1]->expanded, 0);
}

// Press and release are sent apart to see the state between them. With 1 to 3 selected, the press
// on 2 changes nothing; the release reduces the selection to 2 and moves the focus there from 1.
TEST_F(TreeInputTest, PressingOnAMultiSelectionKeepsItUntilRelease) {
    const auto items = AddTopLevel(5);
    Click(LabelPoint(items[1]));
    Click(LabelPoint(items[3]), kShift);
    Press(LabelPoint(items[2]));
    EXPECT_EQ(SelectedLabels(), (std::vector<QString>{"Item 1", "Item 2", "Item 3"}));
    Release(LabelPoint(items[2]));
    EXPECT_EQ(SelectedLabels(), (std::vector<QString>{"Item 2"}));
    EXPECT_EQ(tree->GetFocusItem(), items[2]);
}

// A range starts at whichever end was inserted first and walks forward in tree order, here A, D,
// B, C, until it meets the other end or runs out of items.
TEST_F(TreeInputTest, ShiftRangesRunInInsertionOrder) {
    CTreeItem* a = tree->InsertItem(QStringLiteral("A"), nullptr, true);
    CTreeItem* b = tree->InsertItem(QStringLiteral("B"), nullptr, true);
    CTreeItem* c = tree->InsertItem(QStringLiteral("C"), nullptr, true);
    CTreeItem* d = tree->InsertItem(QStringLiteral("D"), a, true);  // shown second, inserted last
    // D has a row to click on only while A is expanded.
    tree->Expand(a, TVE_EXPAND);
    ASSERT_EQ(d->row, 1);

    // From B, the earlier-inserted end, forward in tree order: D is never reached.
    Click(LabelPoint(b));
    Click(LabelPoint(d), kShift);
    EXPECT_EQ(SelectedLabels(), (std::vector<QString>{"B", "C"}));
    Click(LabelPoint(d));
    // The same two ends clicked the other way round give the same range, as insertion and not
    // click order picks the start.
    Click(LabelPoint(b), kShift);
    EXPECT_EQ(SelectedLabels(), (std::vector<QString>{"B", "C"}));
    // From A the walk takes A's collapsed or not children too.
    Click(LabelPoint(a));
    Click(LabelPoint(c), kShift);
    EXPECT_EQ(SelectedLabels(), (std::vector<QString>{"A", "D", "B", "C"}));
}

TEST_F(TreeInputTest, ArrowKeysMoveTheSelectionAndExpand) {
    const auto items = AddTopLevel(4);
    CTreeItem* child = tree->InsertItem(QStringLiteral("child"), items[3], true);

    QTest::keyClick(tree, Qt::Key_Down);  // no focus item: nothing
    EXPECT_TRUE(SelectedLabels().empty());

    Click(LabelPoint(items[0]));
    QTest::keyClick(tree, Qt::Key_Up);  // first row
    EXPECT_EQ(tree->GetFocusItem(), items[0]);
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(SelectedLabels(), (std::vector<QString>{"Item 2"}));
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Down);  // last shown row: the child is collapsed away
    EXPECT_EQ(tree->GetFocusItem(), items[3]);

    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_EQ(items[3]->expanded, 1);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->GetFocusItem(), child);
    QTest::keyClick(tree, Qt::Key_Right);  // also without children
    EXPECT_EQ(child->expanded, 1);
    // Left acts on the focus item, so the focus must first go back from the child to its parent.
    QTest::keyClick(tree, Qt::Key_Up);
    QTest::keyClick(tree, Qt::Key_Left);
    EXPECT_EQ(items[3]->expanded, 0);
    // A row of -1 marks an item that is not shown.
    EXPECT_EQ(child->row, -1);
}

TEST_F(TreeInputTest, DeleteKeyDeletesTheSelectionAndTheFocusGoes) {
    const auto items = AddTopLevel(5);
    Click(LabelPoint(items[1]));
    Click(LabelPoint(items[2]), kShift);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(tree->deletedLabels, (std::vector<QString>{"Item 1", "Item 2"}));
    EXPECT_EQ(tree->GetFocusItem(), nullptr);
    // Two rows above it are gone, so item 3 moves from row 3 to row 1.
    EXPECT_EQ(items[3]->row, 1);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_TRUE(SelectedLabels().empty());
}

TEST_F(TreeInputTest, ArrowKeysKeepTheFocusItemInView) {
    const auto items = AddTopLevel(40);
    Click(LabelPoint(items[0]));
    // Thirteen steps take the focus from row 0 to row 13, the last one reached without scrolling.
    for (int i = 0; i < 13; ++i) QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->GetScrollPosition(), 0);
    QTest::keyClick(tree, Qt::Key_Down);  // row 14 reaches the bottom: scroll to 14 - 15 + 2
    EXPECT_EQ(tree->GetScrollPosition(), 1);
    EXPECT_EQ(bar->GetScrollPos(), 1);
    for (int i = 0; i < 14; ++i) QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->GetFocusItem(), items[0]);
    EXPECT_EQ(tree->GetScrollPosition(), 0);
}

// A notch scrolls the desktop's lines per notch (three by default); part notches add up; a
// touchpad's pixels scroll by whole rows.
TEST_F(TreeInputTest, TheWheelFollowsTheDesktopAndTouchpadsScrollByPixels) {
    const auto items = AddTopLevel(60);
    // The setting belongs to the whole application, so it is kept here and put back below.
    const int lines = QApplication::wheelScrollLines();
    ASSERT_EQ(lines, 3);
    // Three notches of 120 at three lines each make nine rows; negative values scroll towards the
    // end.
    Wheel(-360);
    EXPECT_EQ(tree->GetScrollPosition(), 9);
    EXPECT_EQ(bar->GetScrollPos(), 9);
    EXPECT_EQ(tree->HitTest(5, 5), items[9]);
    // Half a notch moves nothing, not even one row; the second half completes it and scrolls three
    // rows, from 9 to 6.
    Wheel(60);
    EXPECT_EQ(tree->GetScrollPosition(), 9);
    Wheel(60);
    EXPECT_EQ(tree->GetScrollPosition(), 6);
    for (int i = 0; i < 3; ++i) Wheel(-40);
    EXPECT_EQ(tree->GetScrollPosition(), 9);
    // Ten notches would be 30 rows, but only 9 lie above, so the position stops at 0.
    Wheel(120 * 10);  // away from the user, past the top
    EXPECT_EQ(tree->GetScrollPosition(), 0);
    Wheel(-120 * 100);  // and past the end
    EXPECT_EQ(tree->GetScrollPosition(), 60 - 1 - 15);

    QApplication::setWheelScrollLines(1);
    Wheel(360);
    EXPECT_EQ(tree->GetScrollPosition(), 60 - 1 - 15 - 3);
    // The checks since the change are EXPECTs, which do not leave the test, so this runs even if
    // one fails. An ASSERT between them could leave the setting changed for later tests.
    QApplication::setWheelScrollLines(lines);

    // Brings the tree and the bar back from row 41 to the top, where the pixel counts below start.
    tree->OnVScroll(0, 0, bar);
    bar->SetScrollPos(0, true);
    tree->OnVScroll(0, 0, bar);
    PixelWheel(-34);  // two rows of 17 pixels
    EXPECT_EQ(tree->GetScrollPosition(), 2);
    // Twice 8 is 16 pixels, one short of a row, so the position must hold.
    PixelWheel(-8);
    PixelWheel(-8);
    EXPECT_EQ(tree->GetScrollPosition(), 2);
    PixelWheel(-8);  // 24 pixels: one more row, 7 left over
    EXPECT_EQ(tree->GetScrollPosition(), 3);
    // 58 less the 7 still pending the other way is 51, exactly three rows of 17.
    PixelWheel(58);  // with the 7 left over, three rows back
    EXPECT_EQ(tree->GetScrollPosition(), 0);
}

TEST_F(TreeInputTest, TheScrollbarScrollsTheTree) {
    const auto items = AddTopLevel(40);
    ASSERT_TRUE(bar->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->DownRect().center());
    EXPECT_EQ(tree->GetScrollPosition(), 1);
    EXPECT_EQ(tree->HitTest(5, 5), items[1]);
    EXPECT_TRUE(tree->hasFocus());
    // Near the bottom of the track, below the thumb: a page of 15 rows, from 1 to 16. The end of
    // the range is 40 - 1 - 15 = 24, so the page is not cut short.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, bar->TrackRect().bottom() - 2));
    EXPECT_EQ(tree->GetScrollPosition(), 16);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->UpRect().center());
    EXPECT_EQ(tree->GetScrollPosition(), 15);
    EXPECT_EQ(tree->HitTest(5, 5), items[15]);
}

TEST_F(TreeInputTest, ADragStartsOnlyBeyondEightPixels) {
    const auto items = AddTopLevel(5);
    const QPoint p = LabelPoint(items[2]);
    Press(p);
    MoveWithButton(tree, p + QPoint(8, 0));
    // Each axis is measured on its own: 8 across and 8 down is more than 8 pixels in a straight
    // line, yet starts nothing.
    MoveWithButton(tree, p + QPoint(-8, 8));
    EXPECT_EQ(tree->canStartDragCalls, 0);
    MoveWithButton(tree, p + QPoint(0, 9));
    EXPECT_EQ(tree->canStartDragCalls, 1);
    // The hook gets the point the pointer has reached, not the point of the press.
    EXPECT_EQ(tree->lastDragPoint, p + QPoint(0, 9));
    MoveWithButton(tree, p + QPoint(0, 30));  // refused: not asked again until the next press
    EXPECT_EQ(tree->canStartDragCalls, 1);
    Release(p + QPoint(0, 30));

    // Until here the tree refused the drag; now the same gesture must go on to StartDrag.
    tree->allowDrag = true;
    Press(p);
    MoveWithButton(tree, p + QPoint(9, 0));
    EXPECT_EQ(tree->startDragCalls, 1);
    Release(p);
}

TEST_F(TreeInputTest, NoDragAfterTheButtonWasReleasedOverARow) {
    const auto items = AddTopLevel(5);
    // Dragging is allowed, so a refusal cannot be what keeps the counters at zero.
    tree->allowDrag = true;
    const QPoint p = LabelPoint(items[2]);
    Click(p);
    MoveWithButton(tree, p + QPoint(0, 30), Qt::NoButton);
    EXPECT_EQ(tree->canStartDragCalls, 0);
    EXPECT_EQ(tree->startDragCalls, 0);
}

class ButtonUpCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == kParentButtonUpEvent)
            ++count;
        // Returning false lets the event travel on to the host; the filter only watches.
        return false;
    }
    int count = 0;
};

TEST_F(TreeInputTest, AReleaseOverNoRowNotifiesTheParent) {
    const auto items = AddTopLevel(3);
    ButtonUpCounter counter;
    // Qt drops the filter when the counter is destroyed at the end of the test, so the host keeps
    // no stale pointer.
    host->installEventFilter(&counter);
    Click(LabelPoint(items[1]));
    EXPECT_EQ(counter.count, 0);
    // Three rows of 17 pixels end far above y = 200, so this click meets no row.
    Click(QPoint(100, 200));
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(tree->LeftButtonDown());
}

TEST_F(TreeInputTest, DoubleClickReportsTheItemAndTogglesIt) {
    CTreeItem* folder = tree->InsertItem(QStringLiteral("folder"), nullptr, true);
    tree->InsertItem(QStringLiteral("save"), folder, true);
    const QPoint p = LabelPoint(folder);
    Click(p);
    QTest::mouseDClick(tree, Qt::LeftButton, Qt::NoModifier, p);
    Release(p);
    // An ASSERT, because the next line reads the first element, which an empty list does not have.
    ASSERT_EQ(tree->doubleClicked.size(), 1u);
    EXPECT_EQ(tree->doubleClicked[0], folder);
    EXPECT_EQ(folder->expanded, 1);
    EXPECT_EQ(tree->GetRowTotal(), 2);
}

// Through the window system, as a real double click arrives: press, release, press, double click,
// release; widgets get no press for the second click.
TEST_F(TreeInputTest, AWindowDoubleClickOnTheGlyphTogglesAsTheHooksExpect) {
    CTreeItem* folder = tree->InsertItem(QStringLiteral("folder"), nullptr, true);
    tree->InsertItem(QStringLiteral("save"), folder, true);
    // The events go to the host's window, so the point must be in the host's coordinates, not the
    // tree's.
    const QPoint p = tree->mapTo(host.get(), GlyphPoint(folder));
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
    // Press: expand; double click: collapse on the glyph, report, then expand the row's item.
    ASSERT_EQ(tree->doubleClicked.size(), 1u);
    // Three toggles from folded give 1, 0, 1; one toggle lost or added would end at 0.
    EXPECT_EQ(folder->expanded, 1);
    EXPECT_EQ(folder->selected, 0);
}

TEST_F(TreeInputTest, RightButtonReleaseAsksForTheContextMenu) {
    const auto items = AddTopLevel(3);
    // With rows 17 pixels high, y = 20 falls in the second row, hence the focus on item 1. The
    // hook gets the point in the tree's own coordinates.
    QTest::mouseClick(tree, Qt::RightButton, Qt::NoModifier, QPoint(70, 20));
    ASSERT_EQ(tree->contextMenus.size(), 1u);
    EXPECT_EQ(tree->contextMenus[0], QPoint(70, 20));
    EXPECT_EQ(tree->GetFocusItem(), items[1]);
}

}  // namespace
