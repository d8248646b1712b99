/*
 * Builds a QMenu tree by recursion from a list of records. build() makes the root and append()
 * fills it, calling itself for the children of each submenu, and both get their menus from
 * newMenu(), so all of them report opening alike. The caller owns the root; submenus are its
 * descendants, and the callbacks are copied into the connections.
 */
#include "surfaces/MenuBuilder.h"

#include "platform/shell/Shell.h"

#include <QAction>
#include <QMenu>

namespace sonarglow {

namespace {
QString plainText(QString text)
{
    // A tab would start QMenu's shortcut column; a lone "&" would underline the next letter.
    text.replace(u'\t', u' ');
    text.replace(QLatin1String("&"), QLatin1String("&&"));
    return text;
}

QMenu* newMenu(const QString& title, QObject* context, const MenuBuilder::Opened& opened)
{
    auto* menu = new QMenu;
    menu->setTitle(plainText(title));
    // An empty callback is never connected, so the lambda can call its copy unchecked.
    if (opened)
        QObject::connect(menu, &QMenu::aboutToShow, context, [opened] { opened(); });
    return menu;
}
} // namespace

QString MenuBuilder::entryText(const MenuItem& item)
{
    if (item.detail.isEmpty())
        return plainText(item.title);
    // Title "R&B" with detail "Live" gives "R&&B   Live", drawn with a single "&".
    return plainText(item.title) + QLatin1String("   ") + plainText(item.detail);
}

std::unique_ptr<QMenu> MenuBuilder::build(const QList<MenuItem>& items, const Shell& shell, QObject* context,
                                          const Chosen& chosen, const Opened& opened)
{
    std::unique_ptr<QMenu> root(newMenu(QStringLiteral("sonarglow"), context, opened));
    append(root.get(), items, shell, context, chosen, opened);
    return root;
}

void MenuBuilder::append(QMenu* menu, const QList<MenuItem>& items, const Shell& shell, QObject* context,
                         const Chosen& chosen, const Opened& opened)
{
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* entry = nullptr;
        if (item.kind == MenuItem::Submenu) {
            // The submenu belongs to its parent menu and goes with it.
            QMenu* submenu = newMenu(item.title, context, opened);
            // The flags are passed along because setParent() without them would clear the popup
            // flag and embed the submenu as a child widget.
            submenu->setParent(menu, submenu->windowFlags());
            append(submenu, item.children, shell, context, chosen, opened);
            entry = menu->addMenu(submenu);
        } else {
            entry = menu->addAction(QString());
            entry->setData(item.id);
            // Only a checked record becomes checkable; the others are plain entries.
            entry->setCheckable(item.checked);
            entry->setChecked(item.checked);
            // The id is copied since the record may be gone by the time the entry is picked.
            const QString id = item.id;
            QObject::connect(entry, &QAction::triggered, context, [chosen, id] {
                if (chosen)
                    chosen(id);
            });
        }
        // For a submenu this replaces the bare title set by newMenu() with title and detail.
        entry->setText(entryText(item));
        entry->setEnabled(item.enabled);
        const QIcon icon = item.iconBundleId.isEmpty() ? QIcon() : shell.applicationIcon(item.iconBundleId);
        if (!icon.isNull())
            entry->setIcon(icon);
    }
}

} // namespace sonarglow
