// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tree and its scrollbar in a window, as the main window places them, with a probe subclass
// that records the hooks and helpers that send real mouse, key and wheel events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <memory>
#include <vector>

#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"

// Runs a real tree and scrollbar in a shown window, so tests exercise the same event path as a
// user. Helpers send input through Qt to the widgets; CSkinTreeCtrl reacts and calls its virtual
// hooks, which ProbeTree notes down and either passes on to the base or answers from fields the
// test sets beforehand. A test therefore sets answers, sends input, then reads the records. The
// fixture builds a fresh window and probe for each test, so records start empty.
class ProbeTree : public CSkinTreeCtrl {
public:
    explicit ProbeTree(CSkinScrollBar* bar) : CSkinTreeCtrl(bar, 164) {}

    bool DeleteItem(CTreeItem* item, bool relayout) override {
        // The label is copied before the base call, so the record does not depend on the item
        // outliving its deletion. A null item is noted as an empty label and still passed on.
        deletedLabels.push_back(item ? item->label : QString());
        return CSkinTreeCtrl::DeleteItem(item, relayout);
    }
    // The base is not called, so a double click has no effect beyond this record. The stored
    // pointer does not keep the item alive.
    void OnItemDoubleClick(CTreeItem* item) override { doubleClicked.push_back(item); }
    void OnContextMenu(QPoint point) override { contextMenus.push_back(point); }
    // Refuses by default; a test that wants a drag sets allowDrag before it sends the gesture.
    bool CanStartDrag(QPoint point) override {
        ++canStartDragCalls;
        lastDragPoint = point;
        return allowDrag;
    }
    // Reports success without starting a drag, so no drag loop can hold up the test.
    bool StartDrag() override {
        ++startDragCalls;
        return true;
    }
    void OnDeleteKey() override {
        ++deleteKeys;
        // Unlike the enter key, this goes on to the base, so its deletions really happen.
        CSkinTreeCtrl::OnDeleteKey();
    }
    void OnEnterKey(CTreeItem* item) override { enterKeys.push_back(item); }
    QString GetToolTipText(int x, int y) override {
        tipRequests.push_back(QPoint(x, y));
        return tipAnswer;
    }

    // These read the base's current values, not recorded ones, so they must be read at the right
    // moment of a gesture.
    int LabelX() const { return labelX; }
    int Indent() const { return indent; }
    int RowHeight() const { return rowHeight; }
    int GlyphX() const { return glyphX; }
    bool LeftButtonDown() const { return leftButtonDown; }
    bool DragArmed() const { return dragArmed; }
    QPoint PressPoint() const { return pressPoint; }

    std::vector<QString> deletedLabels;
    std::vector<CTreeItem*> doubleClicked;
    std::vector<QPoint> contextMenus;
    std::vector<QPoint> tipRequests;
    int deleteKeys = 0;
    std::vector<CTreeItem*> enterKeys;
    QString tipAnswer;
    bool allowDrag = false;
    int canStartDragCalls = 0;
    int startDragCalls = 0;
    QPoint lastDragPoint;
};

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(340, 300);
        // The order matters: the tree's constructor takes the bar, and the bar's Create takes the
        // tree.
        bar = new CSkinScrollBar(129, 140, 139, 138, 130, 137, 134, 136, 133, 135, 132);
        tree = new ProbeTree(bar);
        tree->Create(QStringLiteral("Local Tree"), QRect(0, 0, 405, 160), host.get(), 1000);
        bar->Create(1008, host.get(), tree, 300, 0);
        host->show();
        QApplication::setActiveWindow(host.get());
        // A fatal failure in SetUp makes the test body be skipped, so no test sends input to an
        // unexposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    // Destroying the window is the only cleanup; bar and tree must not be used afterwards.
    void TearDown() override { host.reset(); }

    // Items "Item 0" .. "Item n-1" at top level.
    std::vector<CTreeItem*> AddTopLevel(int n, bool refresh = true) {
        std::vector<CTreeItem*> items;
        for (int i = 0; i < n; ++i)
            items.push_back(tree->InsertItem(QStringLiteral("Item %1").arg(i), nullptr, refresh));
        return items;
    }

    // A point on the label of a displayed item, and one on its glyph.
    QPoint LabelPoint(CTreeItem* item) const {
        // The item has to be displayed: a rectangle left unfilled has its centre at (0, 0), a
        // valid point but not on the label.
        QRect r;
        tree->GetLabelRect(item, &r);
        return r.center();
    }
    QPoint GlyphPoint(CTreeItem* item) const {
        QRect r;
        tree->GetGlyphRect(item, &r);
        return r.center();
    }

    void Click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(tree, Qt::LeftButton, mods, p);
    }
    void Press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(tree, Qt::LeftButton, mods, p);
    }
    void Release(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseRelease(tree, Qt::LeftButton, mods, p);
    }
    void MoveWithButton(QWidget* w, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        // A move names no changed button; the held ones go in buttons. sendEvent delivers at once,
        // so results can be checked on return.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void Wheel(int delta) {
        const QPoint p(50, 50);
        // Angle only, with an empty pixel delta, as from a notched wheel; 120 is one notch.
        QWheelEvent e(QPointF(p), QPointF(tree->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree, &e);
    }

    void PixelWheel(int pixels) {
        const QPoint p(50, 50);
        // Carries both deltas, as a touchpad does: 30 pixels come with an angle of 120, so the two
        // readings can be told apart.
        QWheelEvent e(QPointF(p), QPointF(tree->mapToGlobal(p)), QPoint(0, pixels), QPoint(0, pixels * 4),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(tree, &e);
    }

    std::vector<QString> SelectedLabels() const {
        std::vector<QString> labels;
        for (CTreeItem* item : tree->GetSelection())
            if (item && item->selected)
                labels.push_back(item->label);
        return labels;
    }

    std::unique_ptr<QWidget> host;
    CSkinScrollBar* bar = nullptr;
    ProbeTree* tree = nullptr;
};
