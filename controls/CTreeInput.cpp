#include "controls/CTreeInput.h"

#include <QApplication>
#include <QRect>
#include <cstdlib>
#include <utility>
#include <vector>

#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"

namespace {
constexpr int kWheelNotch = 120;
}

void CTreeInput::MoveFocusToRow(int row) {
    CTreeItem* target = tree.store.AtRow(row);
    if (!target)
        return;
    tree.ClearSelection();
    tree.selection.SetFocus(target);
    tree.AddToSelection(target);
    tree.EnsureFocusVisible();
    tree.UpdateScrollBar();
    tree.Refresh();
}

void CTreeInput::KeyDown(unsigned key, unsigned) {
    CTreeItem* focus = tree.GetFocusItem();
    if (!focus)
        return;
    switch (key) {
        case VK_UP:
        case VK_DOWN:
            MoveFocusToRow(focus->row + (key == VK_UP ? -1 : 1));
            break;
        case VK_LEFT:
        case VK_RIGHT:
            focus->expanded = key == VK_RIGHT ? 1 : 0;
            tree.RecalcLayout();
            tree.Refresh();
            break;
        case VK_DELETE:
            tree.DeleteSelectedItems();
            break;
        default:
            break;
    }
}

void CTreeInput::VScroll(CSkinScrollBar* bar) {
    if (!bar)
        bar = tree.scrollBar;
    SCROLLINFO info;
    if (!bar || !bar->GetScrollInfo(&info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS))
        return;
    tree.setFocus(Qt::OtherFocusReason);
    tree.scrollPos = info.nPos;
    tree.UpdateScrollBar();
    tree.Refresh();
    bar->SetScrollPos(info.nPos, true);
}

void CTreeInput::Wheel(int delta) {
    CSkinScrollBar* bar = tree.scrollBar;
    if (!bar)
        return;
    wheelRemainder += delta;
    int notches = 0;
    int step = 0;
    if (wheelRemainder >= kWheelNotch) {
        notches = wheelRemainder / kWheelNotch;
        wheelRemainder %= kWheelNotch;
        step = -1;
    } else if (wheelRemainder <= -kWheelNotch) {
        notches = -wheelRemainder / kWheelNotch;
        wheelRemainder = -(-wheelRemainder % kWheelNotch);
        step = 1;
    }
    for (int i = 0; i < notches; ++i) {
        bar->SetScrollPos(bar->GetScrollPos() + step, true);
        tree.OnVScroll(SB_THUMBTRACK, bar->GetScrollPos(), bar);
    }
}

void CTreeInput::LButtonDown(unsigned flags, QPoint point) {
    tree.setFocus(Qt::MouseFocusReason);
    pressToggledGlyph = false;
    const std::vector<CTreeItem*>& displayed = tree.GetDisplayedRows();
    for (std::size_t i = 0; i < displayed.size(); ++i) {
        CTreeItem* item = displayed[i];
        if (!item)
            continue;
        QRect glyph, row;
        tree.GetGlyphRect(item, &glyph);
        if (glyph.contains(point)) {
            tree.Expand(item, TVE_TOGGLE);
            tree.selection.SetFocus(item);
            tree.RecalcLayout();
            tree.Refresh();
            pressToggledGlyph = true;
            return;
        }
        tree.GetRowRect(item, &row);
        if (row.contains(point)) {
            tree.SelectItem(item, flags, false, false);
            return;
        }
    }
}

bool CTreeInput::LButtonUp(unsigned flags, QPoint point) {
    // A click on a glyph expands or collapses; it does not select the item on release either.
    const bool glyphClick = std::exchange(pressToggledGlyph, false);
    CTreeItem* item = tree.DisplayedRowAt(point);
    if (!item)
        return false;
    if (!glyphClick)
        tree.SelectItem(item, flags, true, false);
    return true;
}

void CTreeInput::LButtonDblClk(QPoint point) {
    tree.setFocus(Qt::MouseFocusReason);
    std::vector<CTreeItem*> onGlyph;
    for (CTreeItem* item : tree.GetDisplayedRows()) {
        if (!item)
            continue;
        QRect glyph;
        tree.GetGlyphRect(item, &glyph);
        if (glyph.contains(point))
            onGlyph.push_back(item);
    }
    for (CTreeItem* item : onGlyph) {
        if (!tree.IsOwnItem(item))
            continue;
        tree.Expand(item, TVE_TOGGLE);
        tree.selection.SetFocus(item);
        tree.RecalcLayout();
        tree.Refresh();
        pressToggledGlyph = true;
    }
    CTreeItem* item = tree.DisplayedRowAt(point);
    if (!item)
        return;
    tree.OnItemDoubleClick(item);
    if (CTreeItem* hit = tree.HitTest(point.x(), point.y()))
        tree.Expand(hit, hit->expanded ? TVE_COLLAPSE : TVE_EXPAND);
}

void CTreeInput::RButtonDown(unsigned flags, QPoint point) {
    tree.setFocus(Qt::MouseFocusReason);
    if (CTreeItem* item = tree.DisplayedRowAt(point))
        tree.SelectItem(item, flags | (item->selected ? MK_CONTROL : 0u), false, true);
}

void CTreeInput::MouseMove(unsigned flags, QPoint point) {
    const bool overTree = tree.rect().contains(point);
    if (!mouseCaptured) {
        mouseCaptured = true;
    } else if (!overTree) {
        mouseCaptured = false;
    }
    // Only a press still held makes a drag: a release over a row leaves leftButtonDown set.
    const int threshold = QApplication::startDragDistance();
    if (tree.leftButtonDown && (flags & MK_LBUTTON) &&
        (std::abs(tree.pressPoint.x() - point.x()) > threshold ||
         std::abs(tree.pressPoint.y() - point.y()) > threshold))
        tree.TryBeginDrag(point);
}
