#pragma once
// The default input handling of one tree: mouse buttons and the drag gesture, keys, the wheel
// and the scrollbar. The tree's virtual input hooks call into it, so a browser's override can
// run before or after it.
#include <QPoint>

class CSkinScrollBar;
class CSkinTreeCtrl;

class CTreeInput {
public:
    explicit CTreeInput(CSkinTreeCtrl& tree) : tree(tree) {}

    void KeyDown(unsigned key, unsigned flags);
    void VScroll(CSkinScrollBar* bar);
    void Wheel(int delta);
    void LButtonDown(unsigned flags, QPoint point);
    // True when the release was over a row (the release then selects, and nothing else happens).
    bool LButtonUp(unsigned flags, QPoint point);
    void LButtonDblClk(QPoint point);
    void RButtonDown(unsigned flags, QPoint point);
    void MouseMove(unsigned flags, QPoint point);

private:
    void MoveFocusToRow(int row);

    CSkinTreeCtrl& tree;
    int wheelRemainder = 0;
    bool mouseCaptured = false;
    bool pressToggledGlyph = false;
};
