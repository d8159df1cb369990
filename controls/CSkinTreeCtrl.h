#pragma once
// The owner-drawn tree under both save browsers. It keeps its own item records, lays out the
// shown rows, paints the rows of the view over a background bitmap through one back buffer, keeps
// a multi-selection and scrolls by driving a CSkinScrollBar it does not own. The browsers derive
// from it and customise it through the virtual hooks.
//
// Every call into the tree happens on the GUI thread; worker threads hand their changes to it.
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "controls/CDragWnd.h"
#include "controls/CTreeItem.h"

class CSkinScrollBar;
class QPainter;

// Key codes handed to OnKeyDown and OnKeyUp.
enum : unsigned {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70
};

// The key code of a Qt key: letters and digits as their upper-case character, 0 when unknown.
unsigned VirtualKeyOf(int qtKey);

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

    CTreeItem* InsertItem(const QString& label, CTreeItem* parent, bool refresh);
    void DeleteChildren(CTreeItem* item);
    QString GetItemText(CTreeItem* item) const;
    CTreeItem* HitTest(int x, int y) const;
    CTreeItem* NextItem(CTreeItem* item) const;

    void RecalcLayout();
    void Refresh();
    void EnsureFocusVisible();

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
    virtual void OnRButtonDown(unsigned flags, QPoint point);
    virtual void OnLButtonDblClk(unsigned flags, QPoint point);
    virtual void OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    virtual void OnKeyUp(unsigned key, unsigned repeat, unsigned flags);

    void OnLButtonDown(unsigned flags, QPoint point) override;
    void OnLButtonUp(unsigned flags, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;

    // What the browsers and the jobs read.
    CTreeItem* GetRootItem() { return &root; }
    CTreeItem* GetFocusItem() const { return focusItem; }
    // The selection in the order it was made; deselected entries are empty (null) slots.
    const std::vector<CTreeItem*>& GetSelection() const { return selection; }
    // The rows of the view, top to bottom; deleted entries are empty (null) slots.
    const std::vector<CTreeItem*>& GetDisplayedRows() const { return displayed; }
    CSkinScrollBar* GetScrollBar() const { return scrollBar; }
    double GetScrollPosition() const { return scrollPos; }
    int GetRowTotal() const { return rowTotal; }
    int RowsPerPage() const { return clientRect.height() / rowHeight; }
    bool IsRedrawOn() const { return redraw; }
    bool IsOwnItem(const CTreeItem* item) const {
        return item && item != &root && liveItems.count(item) != 0;
    }
    std::size_t ItemCount() const { return liveItems.size(); }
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

    void LayOutInsertedItem(CTreeItem* item);
    bool AncestorsChangedSinceLayout(const CTreeItem* parent) const;
    void DeleteChildItems(CTreeItem* item);
    void UnlinkAndFree(CTreeItem* item);
    void ClampScrollPosition();
    void PlaceDisplayedRows();
    void CompactItemsIfSparse();
    void SingleSelect(CTreeItem* item);
    void AddAndFocusIfFirst(CTreeItem* item);
    CTreeItem* DisplayedRowAt(QPoint point) const;
    std::vector<QPixmap> LoadImageStrip(const ImageStrip& strip) const;
    void PaintRows(QPainter& p);

    CTreeItem root;
    // Every live item in insertion order; deleted items leave empty slots.
    std::vector<CTreeItem*> allItems;
    std::unordered_set<const CTreeItem*> liveItems;
    // The shown items by row, as of the last layout; deleted items leave empty slots.
    std::vector<CTreeItem*> rowItems;
    std::vector<CTreeItem*> displayed;
    std::vector<CTreeItem*> selection;
    CTreeItem* focusItem = nullptr;
    double scrollPos = 0;
    int rowTotal = 0;
    int wheelRemainder = 0;
    bool redraw = true;
    bool busy = false;
    QRect clientRect;
    CSkinScrollBar* scrollBar = nullptr;
    QPixmap background;
    QPixmap backBuffer;
    std::vector<QPixmap> normalImages;
    std::vector<QPixmap> disabledImages;
    const std::vector<QPixmap>* currentImages = &normalImages;
    bool imagesPresent = false;
    QFont itemFont;
    QPen dottedPen;
    bool mouseCaptured = false;
    bool pressToggledGlyph = false;
    unsigned controlId = 0;

    int deferDepth = 0;
    unsigned deletePass = 0;
    bool layoutPending = false;
    bool refreshPending = false;
    // Rows no longer match the items (a deletion without layout); an insertion then lays out in full.
    bool layoutDirty = false;
};
