// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The owner-drawn tree under both save browsers. It keeps its own item records, lays out the
// shown rows, paints the rows of the view over a background bitmap through one back buffer, keeps
// a multi-selection and scrolls by driving a CSkinScrollBar it does not own. The browsers derive
// from it and customise it through the virtual hooks.
//
// The work is shared out: CTreeItemStore keeps the items and their layout, CTreeSelection the
// selection and the focus item, CTreePainter the painting, CTreeInput the default input handling
// and CTreeIconAnimator the items' own icons. This class ties them together and holds the hooks.
//
// Every call into the tree happens on the GUI thread; worker threads hand their changes to it.
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

#include "controls/CDragWnd.h"
#include "controls/CTreeInput.h"
#include "controls/CTreeItem.h"
#include "controls/CTreeItemStore.h"
#include "controls/CTreePainter.h"
#include "controls/CTreeSelection.h"
#include "controls/TreeItemIcon.h"
#include "controls/VirtualKeys.h"

class CSkinScrollBar;
class CTreeIconAnimator;
class QPainter;

// One bitmap strip of an image list: resource id, image size, grow count.
struct ImageStrip {
    unsigned bitmapId = 0;
    int width = 16;
    int height = 16;
    int grow = 8;
};

// Codes of Expand().
enum : int { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3 };

class CSkinTreeCtrl : public CDragWnd {
    Q_OBJECT
public:
    CSkinTreeCtrl(CSkinScrollBar* scrollBar, unsigned backgroundBitmapId, const ImageStrip* normal = nullptr,
                  const ImageStrip* disabled = nullptr);
    ~CSkinTreeCtrl() override;

    // Makes the tree a child of parent at rect's top-left, sized to its background, and sets the font.
    bool Create(const QString& windowName, const QRect& rect, QWidget* parent, unsigned id);
    void SetTreeFont(const QString& face);
    void SetImageLists(const ImageStrip* normal, const ImageStrip* disabled);

    CTreeItem* InsertItem(const QString& label, CTreeItem* parent, bool refresh, CTreeItem* before = nullptr);
    void DeleteChildren(CTreeItem* item);
    QString GetItemText(CTreeItem* item) const;
    CTreeItem* HitTest(int x, int y) const;
    CTreeItem* NextItem(CTreeItem* item) const;

    void RecalcLayout();
    void Refresh();
    void EnsureFocusVisible();

    // Items' own icons. An item may carry its own picture, drawn in place of the skin's picture
    // for it (GetItemImage) in the same box (the strip's image size, 16 x 16): a TreeItemIcon with
    // one frame is a still image; with several, the frames play in the given order, each for its
    // ticks of 60 Hz, and repeat (ping-pong or other orders are flattened by the caller). One timer
    // serves the whole tree; it runs only while an animated icon is on a row of the view and the
    // window is shown and not minimised, and wakes when the next of them changes its frame. A
    // frame larger than the box is reduced by a whole divisor (a 32 x 32 icon shows at 16 x 16
    // on a normal screen, pixel for pixel on a 2x screen); a smaller one is enlarged by whole
    // multiples with nearest-neighbour sampling. A disabled tree shows the icons faded. The icon
    // goes with its item; an empty icon (no frames) gives the skin's picture back.
    void SetItemIcon(CTreeItem* item, TreeItemIcon icon);
    bool HasItemIcon(const CTreeItem* item) const;
    const CTreeIconAnimator& IconAnimator() const { return *icons; }

    // The row a drag over the tree would drop onto, drawn marked (apart from the selection) until
    // it is set to another or to none; the tree's user decides which row that is. It goes with
    // its item. Null for none.
    void SetDropHighlight(CTreeItem* item);
    CTreeItem* DropHighlight() const { return dropHighlight; }

    void ClearSelection();
    void Deselect(CTreeItem* item);
    int CountSelected() const;
    int CollectRange(CTreeItem* from, CTreeItem* to, std::vector<CTreeItem*>& out) const;

    // The vertical-scroll handling: the code and position are ignored, the bar's state is read back.
    virtual void OnVScroll(unsigned code, int pos, CSkinScrollBar* bar);
    void OnMouseWheel(int delta);

    // Hooks, in slot order.
    virtual bool DeleteAllItems(bool refresh);
    virtual void SetRedraw(bool on);
    virtual void UpdateScrollBar();
    virtual bool DeleteSelectedItems();
    virtual void Enable(bool on);
    virtual bool SelectItem(CTreeItem* item, unsigned keyFlags, bool release, bool rightButton);
    virtual void GetGlyphRect(CTreeItem* item, QRect* rect) const;
    virtual void GetRowRect(CTreeItem* item, QRect* rect) const;
    virtual void GetLabelRect(CTreeItem* item, QRect* rect) const;
    // The label as drawn in its rectangle: one too long for the row is cut in the middle with an
    // ellipsis, so that a cut name is seen to be cut and keeps its end, where rows that read
    // alike differ (the tip gives it whole). Where the middle cut would split a number, which
    // then reads as another, whole words are kept from the start instead.
    QString ShownLabel(CTreeItem* item) const;
    virtual void GetItemColors(CTreeItem* item, QColor* text, QColor* disabledText, QColor* selectedText,
                               QColor* selectionFill) const;
    virtual bool HasChildren(CTreeItem* item) const;
    virtual void DrawItem(QPainter* dc, CTreeItem* item, int y);
    virtual bool DeleteItem(CTreeItem* item, bool relayout);
    virtual bool AddToSelection(CTreeItem* item);
    virtual bool Expand(CTreeItem* item, int code);
    virtual void OnItemDoubleClick(CTreeItem* item);
    virtual int GetItemImage(CTreeItem* item);
    virtual void OnContextMenu(QPoint point);
    // Where on the screen to open the menu for OnContextMenu(point): the pointer's position as the
    // window system reported it with the click. Under a window manager Qt's idea of the window's
    // position can lag behind until the window is first moved, so mapToGlobal() may be off by it.
    QPoint ContextMenuPosition(QPoint point) const;
    // The Menu key or Shift+F10: the menu a right click on the focus item's label opens, there
    // (below the rows without a focus item).
    void OpenContextMenuFromKeys();
    virtual void OnRButtonDown(unsigned flags, QPoint point);
    virtual void OnLButtonDblClk(unsigned flags, QPoint point);
    virtual void OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    virtual void OnKeyUp(unsigned key, unsigned repeat, unsigned flags);
    // Delete pressed in the tree (from OnKeyDown): by default DeleteSelectedItems(). The browsers
    // put their Delete command, with its question, here.
    virtual void OnDeleteKey();
    // Enter pressed in the tree with a focus item (from OnKeyDown): by default nothing. The
    // browsers open what Enter means for the item here (Change Description on a PC save).
    virtual void OnEnterKey(CTreeItem* focusItem);

    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnLButtonUp(unsigned flags, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;

    // What the browsers and the jobs read.
    CTreeItem* GetRootItem() { return store.Root(); }
    CTreeItem* GetFocusItem() const { return selection.Focus(); }
    // Makes item the focus item (where Enter and the arrow keys act), as a caller that rebuilds
    // rows gives the focus back to the row of the same thing.
    void SetFocusItem(CTreeItem* item) {
        if (IsOwnItem(item))
            selection.SetFocus(item);
    }
    // The selection in the order it was made; deselected entries are empty (null) slots.
    const std::vector<CTreeItem*>& GetSelection() const { return selection.Entries(); }
    // The rows of the view, top to bottom; deleted entries are empty (null) slots.
    const std::vector<CTreeItem*>& GetDisplayedRows() const { return store.Displayed(); }
    CSkinScrollBar* GetScrollBar() const { return scrollBar; }
    double GetScrollPosition() const { return scrollPos; }
    // Scrolls to position (rows from the top) as far as the rows allow: a caller that rebuilds
    // rows puts the view back where the user had it.
    void SetScrollPosition(double position);
    int GetRowTotal() const { return store.RowTotal(); }
    int RowsPerPage() const { return clientRect.height() / rowHeight; }
    bool IsRedrawOn() const { return redraw; }
    bool IsOwnItem(const CTreeItem* item) const { return store.IsOwn(item); }
    std::size_t ItemCount() const { return store.Count(); }
    unsigned ControlId() const { return controlId; }
    QRect ClientRect() const { return clientRect; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // Geometry, in pixels.
    int indent = 20;
    int rowHeight = 17;
    int glyphSize = 16;
    int iconX = 5;
    int glyphX = 25;
    int labelX = 40;
    int topMargin = 0;
    int labelRightMargin = 0;
    int highlightRightMargin = 5;

    QColor textColor{33, 33, 53};
    QColor disabledTextColor{180, 180, 180};
    QColor selectedTextColor{185, 185, 249};
    QColor selectionFillColor{14, 74, 165};

private:
    friend class CTreeInput;
    friend class CTreePainter;

    // Deletions of many items lay the tree out and refresh once, when the outermost one ends.
    class DeferScope {
    public:
        explicit DeferScope(CSkinTreeCtrl& tree) : tree(tree) { ++tree.deferDepth; }
        ~DeferScope();
        DeferScope(const DeferScope&) = delete;
        DeferScope& operator=(const DeferScope&) = delete;

    private:
        CSkinTreeCtrl& tree;
    };

    void DeleteChildItems(CTreeItem* item);
    void UnlinkAndFree(CTreeItem* item);
    void ForgetAccessibleItems();
    void ClampScrollPosition();
    void SingleSelect(CTreeItem* item);
    void AddAndFocusIfFirst(CTreeItem* item);
    CTreeItem* DisplayedRowAt(QPoint point) const;

    CTreeItemStore store;
    CTreeSelection selection{store};
    CTreePainter painter;
    CTreeInput input{*this};
    std::unique_ptr<CTreeIconAnimator> icons;
    // The top-level window whose minimising stops the animation.
    QPointer<QWidget> watchedWindow;
    double scrollPos = 0;
    // Enable(false) took the keyboard focus from the tree, and gave it to keysTakenBy (or none).
    bool keysBeforeDisable = false;
    QPointer<QWidget> keysTakenBy;
    bool redraw = true;
    bool busy = false;
    QRect clientRect;
    CSkinScrollBar* scrollBar = nullptr;
    CTreeItem* dropHighlight = nullptr;
    unsigned controlId = 0;
    // The last right-button release, in client and screen coordinates.
    QPoint contextClick{-1, -1};
    QPoint contextClickGlobal;
    // The text of the key being handled, for type-to-find.
    QString keyText;

    int deferDepth = 0;
    unsigned deletePass = 0;
    bool layoutPending = false;
    bool refreshPending = false;
};
