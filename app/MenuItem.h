#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace sonarglow {

// One entry of the menu model. App describes the whole menu as a list of these each time it is about to
// open; the presenters turn the list into a real menu. A separator carries nothing but its kind; a
// submenu carries a title, sometimes a detail, and its children, and its own id stays empty.
struct MenuItem {
    // Any value other than Separator and Submenu is treated as Action.
    enum Kind : int { Action = 0, Separator = 1, Submenu = 2 };

    Kind kind = Action;
    QString title;
    QString id;           // sent back when the entry is chosen; empty for entries that do nothing
    QString detail;       // secondary text shown after the title
    QString iconBundleId; // application key of a running application whose icon is shown
    bool checked = false;
    bool enabled = true;
    QList<MenuItem> children;

    static MenuItem action(const QString& title, const QString& id, bool checked = false,
                           const QString& detail = {})
    {
        MenuItem item;
        item.title = title;
        item.id = id;
        item.checked = checked;
        item.detail = detail;
        return item;
    }

    static MenuItem separator()
    {
        MenuItem item;
        item.kind = Separator;
        return item;
    }

    static MenuItem submenu(const QString& title, const QList<MenuItem>& children,
                            const QString& detail = {})
    {
        MenuItem item;
        item.kind = Submenu;
        item.title = title;
        item.detail = detail;
        item.children = children;
        return item;
    }

    friend bool operator==(const MenuItem& a, const MenuItem& b);
};

inline bool operator==(const MenuItem& a, const MenuItem& b)
{
    return a.kind == b.kind && a.title == b.title && a.id == b.id && a.detail == b.detail
        && a.iconBundleId == b.iconBundleId && a.checked == b.checked && a.enabled == b.enabled
        && std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end());
}

} // namespace sonarglow
