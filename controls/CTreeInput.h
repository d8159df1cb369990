// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The default input handling of one tree: mouse buttons and the drag gesture, keys, the wheel
// and the scrollbar. The tree's virtual input hooks call into it, so a browser's override can
// run before or after it.
#include <QElapsedTimer>
#include <QPoint>
#include <QString>

class CSkinScrollBar;
class CSkinTreeCtrl;
class CTreeItem;

class CTreeInput {
public:
    explicit CTreeInput(CSkinTreeCtrl& tree) : tree(tree) {}

    // flags: MK_SHIFT and MK_CONTROL as held with the key; text: what the key types, if anything.
    void KeyDown(unsigned key, unsigned flags, const QString& text);
    // Without a focus item, the first row becomes it and the selection, as Home would make it.
    void FocusFirstRowIfNone();
    void VScroll(CSkinScrollBar* bar);
    // A wheel turned by notches of 120: the desktop's lines per notch.
    void Wheel(int delta);
    // A touchpad's smooth scrolling, in pixels.
    void WheelPixels(int pixels);
    void LButtonDown(unsigned flags, QPoint point);
    // True when the release was over a row (the release then selects, and nothing else happens).
    bool LButtonUp(unsigned flags, QPoint point);
    void LButtonDblClk(QPoint point);
    void RButtonDown(unsigned flags, QPoint point);
    void MouseMove(unsigned flags, QPoint point);

private:
    // Moves the focus to a shown row: alone, extending the Shift range, or (Ctrl) without
    // changing the selection.
    void MoveFocusToRow(int row, unsigned flags);
    void SelectRows(int from, int to);
    void ToggleFocusSelection(unsigned flags);
    void SelectAllShown();
    bool FindByTypedText(const QString& text);
    void ScrollRows(int rows);
    bool Fold(CTreeItem* focus, bool unfold);

    CSkinTreeCtrl& tree;
    int wheelRemainder = 0;
    int pixelRemainder = 0;
    bool mouseCaptured = false;
    bool pressToggledGlyph = false;
    // Where a Shift range made by keys began, and the focus it left.
    CTreeItem* rangeAnchor = nullptr;
    CTreeItem* rangeFocus = nullptr;
    // Type-to-find: the letters typed so far, and when the last came.
    QString typed;
    QElapsedTimer typedClock;
};
