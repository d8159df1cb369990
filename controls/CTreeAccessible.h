// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What assistive technology sees of a CSkinTreeCtrl: a tree whose children are the top-level
// items, each item an accessible tree item with its label as name, its children, and whether it
// is selected, expanded or collapsed, focused and on screen. Installed for every tree by the tree
// itself; item interfaces live until their item is deleted.
#include <QAccessibleWidget>
#include <QPointer>

class CSkinTreeCtrl;
class CTreeItem;

class CTreeAccessible : public QAccessibleWidget {
public:
    explicit CTreeAccessible(CSkinTreeCtrl* tree);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // The interface of an item, made on first use.
    static QAccessibleInterface* ItemInterface(CSkinTreeCtrl* tree, CTreeItem* item);
    // Before an item is freed: its interface goes with it.
    static void ItemGone(CTreeItem* item);
    // Tells assistive technology that the focus item changed.
    static void NotifyFocus(CSkinTreeCtrl* tree, CTreeItem* item);
    // Makes QAccessible build a CTreeAccessible for every tree; once per process.
    static void InstallFactory();

private:
    CSkinTreeCtrl* Tree() const;
};
