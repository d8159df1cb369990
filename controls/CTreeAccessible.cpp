// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/CTreeAccessible.h"

#include <QAccessible>
#include <QWindow>

#include "controls/CSkinTreeCtrl.h"

namespace {

// The children of an item (the root for the top level), in sibling order.
int CountChildren(const CTreeItem* parent) {
    int n = 0;
    for (const CTreeItem* c = parent->firstChild; c; c = c->nextSibling) ++n;
    return n;
}

// An index past the end runs c off the list and gives null: with three children, index 3 takes
// three steps and ends on the last one's null nextSibling. A negative index never enters the loop,
// so c is still the first child and the final test has to turn it into null.
CTreeItem* ChildAt(const CTreeItem* parent, int index) {
    CTreeItem* c = parent->firstChild;
    for (int i = 0; c && i < index; ++i) c = c->nextSibling;
    return index >= 0 ? c : nullptr;
}

int IndexOf(const CTreeItem* parent, const CTreeItem* item) {
    int i = 0;
    for (const CTreeItem* c = parent->firstChild; c; c = c->nextSibling, ++i)
        if (c == item)
            return i;
    return -1;
}

// Wraps one item for QAccessible. The item pointer is raw, so isValid() must pass before anything
// is read through it.
class CTreeItemAccessible : public QAccessibleInterface {
public:
    CTreeItemAccessible(CSkinTreeCtrl* tree, CTreeItem* item) : tree(tree), item(item) {}

    bool isValid() const override { return tree && tree->IsOwnItem(item); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return tree ? tree->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        if (!isValid())
            return nullptr;
        // The root item stands for the tree widget itself, so a top-level item names the widget's
        // interface as its parent, matching CTreeAccessible::child().
        if (item->parent == tree->GetRootItem())
            return QAccessible::queryAccessibleInterface(tree.data());
        return CTreeAccessible::ItemInterface(tree, item->parent);
    }
    QAccessibleInterface* child(int index) const override {
        CTreeItem* c = isValid() ? ChildAt(item, index) : nullptr;
        return c ? CTreeAccessible::ItemInterface(tree, c) : nullptr;
    }
    int childCount() const override { return isValid() ? CountChildren(item) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The cast gives null for a null child or another kind of interface, which ends as -1.
        const auto* other = dynamic_cast<const CTreeItemAccessible*>(child);
        return other && isValid() ? IndexOf(item, other->item) : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return item->label;
        if (t == QAccessible::Description)
            return tree->GetToolTipText(RowCentre().x(), RowCentre().y());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid() || !item->onScreen)
            return {};
        QRect row;
        tree->GetRowRect(item, &row);
        return QRect(tree->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Returned before the item is touched, since its pointer may no longer be good.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = item->selected != 0;
        s.focusable = true;
        // The tree keeps its focus item while the keyboard focus is elsewhere, so both conditions
        // are needed.
        s.focused = tree->hasFocus() && tree->GetFocusItem() == item;
        // Two separate flags: an item with shown set but onScreen clear reports offscreen without
        // invisible.
        s.invisible = !item->shown;
        s.offscreen = !item->onScreen;
        s.disabled = !tree->isEnabled();
        // A leaf reports none of the three; an item with children reports expandable and exactly
        // one of expanded and collapsed.
        if (item->firstChild) {
            s.expandable = true;
            s.expanded = item->expanded != 0;
            s.collapsed = item->expanded == 0;
        }
        return s;
    }

private:
    // Callers check isValid() first; tree and item are used here unchecked.
    QPoint RowCentre() const {
        QRect row;
        tree->GetRowRect(item, &row);
        return row.center();
    }

    // Becomes null by itself when the tree is destroyed, which isValid() tests before asking the
    // tree about the item.
    QPointer<CSkinTreeCtrl> tree;
    CTreeItem* item;
};

// Qt tries the class names from the object's own class up through its bases, so a class derived
// from CSkinTreeCtrl is matched too. Null leaves the object to other factories.
QAccessibleInterface* TreeFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("CSkinTreeCtrl"))
        if (auto* tree = qobject_cast<CSkinTreeCtrl*>(object))
            return new CTreeAccessible(tree);
    return nullptr;
}

}  // namespace

CTreeAccessible::CTreeAccessible(CSkinTreeCtrl* tree) : QAccessibleWidget(tree, QAccessible::Tree) {}

CSkinTreeCtrl* CTreeAccessible::Tree() const {
    return static_cast<CSkinTreeCtrl*>(widget());
}

// Counts top-level items in place of the child widgets that QAccessibleWidget would count.
int CTreeAccessible::childCount() const {
    return CountChildren(Tree()->GetRootItem());
}

QAccessibleInterface* CTreeAccessible::child(int index) const {
    CTreeItem* c = ChildAt(Tree()->GetRootItem(), index);
    return c ? ItemInterface(Tree(), c) : nullptr;
}

// Comparing interface pointers works because ItemInterface() returns the same registered object
// for an item each time. Items below the top level give -1.
int CTreeAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < childCount(); ++i)
        if (this->child(i) == child)
            return i;
    return -1;
}

QAccessibleInterface* CTreeAccessible::childAt(int x, int y) const {
    // The point comes in screen coordinates, while HitTest takes the tree's own. For a hit on an
    // item three levels deep, the loop below climbs two parents to its top-level ancestor.
    const QPoint p = Tree()->mapFromGlobal(QPoint(x, y));
    CTreeItem* item = Tree()->HitTest(p.x(), p.y());
    // The direct child on the way to the item under the point.
    while (item && item->parent != Tree()->GetRootItem()) item = item->parent;
    return item ? ItemInterface(Tree(), item) : nullptr;
}

QAccessibleInterface* CTreeAccessible::focusChild() const {
    CTreeItem* focus = Tree()->GetFocusItem();
    return focus && Tree()->hasFocus() ? ItemInterface(Tree(), focus) : nullptr;
}

QAccessible::State CTreeAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiSelectable = true;
    s.extSelectable = true;
    return s;
}

QString CTreeAccessible::text(QAccessible::Text t) const {
    const QString own = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && own.isEmpty())
        return Tree()->objectName();
    return own;
}

// Ownership is tested before the item is read. The item remembers only the id; the interface
// itself is looked up in QAccessible's registry, and a new one is made if the id is 0 or no longer
// resolves.
QAccessibleInterface* CTreeAccessible::ItemInterface(CSkinTreeCtrl* tree, CTreeItem* item) {
    if (!tree || !tree->IsOwnItem(item))
        return nullptr;
    if (item->accessibleId != 0)
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(item->accessibleId))
            return known;
    QAccessibleInterface* made = new CTreeItemAccessible(tree, item);
    // Registering hands the interface to QAccessible, which keeps it until ItemGone() deletes it
    // by this id.
    item->accessibleId = QAccessible::registerAccessibleInterface(made);
    return made;
}

// Must run while the item still exists, as it reads and clears accessibleId. With the id at 0, a
// second call does nothing.
void CTreeAccessible::ItemGone(CTreeItem* item) {
    if (item->accessibleId == 0)
        return;
    QAccessible::deleteAccessibleInterface(item->accessibleId);
    item->accessibleId = 0;
}

void CTreeAccessible::NotifyFocus(CSkinTreeCtrl* tree, CTreeItem* item) {
    // Without active assistive technology no interface is made just to announce a focus change.
    if (!QAccessible::isActive() || !tree->hasFocus())
        return;
    if (QAccessibleInterface* iface = ItemInterface(tree, item)) {
        QAccessibleEvent event(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void CTreeAccessible::InstallFactory() {
    // The initialiser of a local static runs on the first call only, so repeated calls do not
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(TreeFactory);
        return true;
    }();
    (void)installed;
}
