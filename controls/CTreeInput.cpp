// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreeInput.h"

#include <QApplication>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "controls/CSkinScrollBar.h"
#include "controls/CSkinTreeCtrl.h"
#include "controls/CTreeAccessible.h"

namespace {
constexpr int kWheelNotch = 120;

// Letters, digits and signs typed without Ctrl start or go on with type-to-find.
bool IsFindText(const QString& text, unsigned flags) {
    return !text.isEmpty() && text.front().isPrint() && !text.front().isSpace() && !(flags & MK_CONTROL);
}
}  // namespace

void CTreeInput::SelectRows(int from, int to) {
    tree.ClearSelection();
    for (int r = std::min(from, to); r <= std::max(from, to); ++r)
        if (CTreeItem* item = tree.store.AtRow(r))
            tree.AddToSelection(item);
}

void CTreeInput::MoveFocusToRow(int row, unsigned flags) {
    CTreeItem* target = tree.store.AtRow(row);
    if (!target)
        return;
    CTreeItem* focus = tree.GetFocusItem();
    // A range made by keys runs from where it began, as long as nothing but the keys moved the
    // focus since; otherwise from the focus item, as a Shift+click does.
    if (focus != rangeFocus || !tree.IsOwnItem(rangeAnchor))
        rangeAnchor = focus;
    if ((flags & MK_SHIFT) && rangeAnchor) {
        tree.selection.SetFocus(target);
        SelectRows(rangeAnchor->row, target->row);
    } else if (flags & MK_CONTROL) {
        tree.selection.SetFocus(target);
    } else {
        tree.ClearSelection();
        tree.selection.SetFocus(target);
        tree.AddToSelection(target);
        rangeAnchor = target;
    }
    rangeFocus = target;
    tree.EnsureFocusVisible();
    tree.UpdateScrollBar();
    tree.Refresh();
    CTreeAccessible::NotifyFocus(&tree, target);
}

void CTreeInput::ToggleFocusSelection(unsigned flags) {
    CTreeItem* focus = tree.GetFocusItem();
    if (flags & MK_SHIFT) {
        MoveFocusToRow(focus->row, flags);
        return;
    }
    if (!(flags & MK_CONTROL)) {
        MoveFocusToRow(focus->row, 0);
        return;
    }
    if (focus->selected) {
        tree.Deselect(focus);
        // Deselecting hands the focus on; the keyboard keeps it where it is.
        tree.selection.SetFocus(focus);
    } else {
        tree.AddToSelection(focus);
    }
    rangeAnchor = rangeFocus = focus;
    tree.Refresh();
}

void CTreeInput::SelectAllShown() {
    CTreeItem* focus = tree.GetFocusItem();
    SelectRows(0, tree.store.RowTotal() - 1);
    tree.selection.SetFocus(focus);
    tree.Refresh();
}

// The next shown row, after the focus, whose label starts with the letters typed within the last
// second; a letter typed again and again steps through the rows that start with it.
bool CTreeInput::FindByTypedText(const QString& text) {
    constexpr qint64 kTypingPauseMs = 1000;
    const bool goOn = typedClock.isValid() && typedClock.elapsed() < kTypingPauseMs;
    typed = goOn ? typed + text : text;
    typedClock.start();
    QString prefix = typed;
    bool sameLetter = prefix.size() > 1;
    for (QChar c : prefix) sameLetter = sameLetter && c.toCaseFolded() == prefix.front().toCaseFolded();
    if (sameLetter)
        prefix = prefix.left(1);
    const int total = tree.store.RowTotal();
    if (total == 0)
        return false;
    CTreeItem* focus = tree.GetFocusItem();
    const int from = focus ? focus->row : -1;
    // A longer prefix may still match the focus row itself; a new search starts below it.
    const int first = goOn && !sameLetter ? 0 : 1;
    for (int i = first; i <= total; ++i) {
        const int row = ((from + i) % total + total) % total;
        CTreeItem* item = tree.store.AtRow(row);
        if (item && item->label.startsWith(prefix, Qt::CaseInsensitive)) {
            MoveFocusToRow(row, 0);
            return true;
        }
    }
    return false;
}

bool CTreeInput::Fold(CTreeItem* focus, bool unfold) {
    // Unfolding an unfolded parent goes to its first child; folding a folded item to its parent.
    if (unfold && focus->expanded && focus->firstChild && focus->firstChild->shown) {
        MoveFocusToRow(focus->firstChild->row, 0);
        return true;
    }
    if (!unfold && !focus->expanded && focus->parent && focus->parent != tree.GetRootItem()) {
        MoveFocusToRow(focus->parent->row, 0);
        return true;
    }
    // Through Expand, so that a browser filling its rows on first opening sees the key too.
    return tree.Expand(focus, unfold ? TVE_EXPAND : TVE_COLLAPSE);
}

void CTreeInput::KeyDown(unsigned key, unsigned flags, const QString& text) {
    const int total = tree.store.RowTotal();
    CTreeItem* focus = tree.GetFocusItem();
    if (key == 'A' && (flags & MK_CONTROL)) {
        SelectAllShown();
        return;
    }
    if (!focus) {
        // Without a focus item the steps have nowhere to start from; the ends and typing do.
        if (key == VK_HOME || key == VK_END)
            MoveFocusToRow(key == VK_HOME ? 0 : total - 1, flags & ~MK_SHIFT);
        else if (IsFindText(text, flags))
            FindByTypedText(text);
        return;
    }
    const int page = std::max(1, tree.RowsPerPage() - 1);
    switch (key) {
        case VK_UP:
        case VK_DOWN:
            MoveFocusToRow(focus->row + (key == VK_UP ? -1 : 1), flags);
            break;
        case VK_PRIOR:
            MoveFocusToRow(std::max(0, focus->row - page), flags);
            break;
        case VK_NEXT:
            MoveFocusToRow(std::min(total - 1, focus->row + page), flags);
            break;
        case VK_HOME:
            MoveFocusToRow(0, flags);
            break;
        case VK_END:
            MoveFocusToRow(total - 1, flags);
            break;
        case VK_LEFT:
        case VK_RIGHT:
            Fold(focus, key == VK_RIGHT);
            break;
        case VK_SPACE:
            ToggleFocusSelection(flags);
            break;
        case VK_DELETE:
            tree.OnDeleteKey();
            break;
        case VK_RETURN:
            tree.OnEnterKey(focus);
            break;
        default:
            if (IsFindText(text, flags))
                FindByTypedText(text);
            return;
    }
    typedClock.invalidate();
}

void CTreeInput::FocusFirstRowIfNone() {
    if (!tree.GetFocusItem() && tree.store.RowTotal() > 0)
        MoveFocusToRow(0, 0);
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

void CTreeInput::ScrollRows(int rows) {
    CSkinScrollBar* bar = tree.scrollBar;
    if (!bar || rows == 0)
        return;
    bar->SetScrollPos(bar->GetScrollPos() + rows, true);
    tree.OnVScroll(SB_THUMBTRACK, bar->GetScrollPos(), bar);
}

// A notch scrolls the desktop's lines per notch (three unless set otherwise); a notch turned away
// from the user moves towards the top. Part notches add up.
void CTreeInput::Wheel(int delta) {
    wheelRemainder += delta;
    const int notches = wheelRemainder / kWheelNotch;
    wheelRemainder -= notches * kWheelNotch;
    ScrollRows(-notches * std::max(1, QApplication::wheelScrollLines()));
}

// Smooth scrolling: whole rows of pixels move the view, the rest waits for the next event.
void CTreeInput::WheelPixels(int pixels) {
    const int rowHeight = std::max(1, tree.rowHeight);
    pixelRemainder += pixels;
    const int rows = pixelRemainder / rowHeight;
    pixelRemainder -= rows * rowHeight;
    ScrollRows(-rows);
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
