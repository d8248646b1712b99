#pragma once

#include "app/MenuItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QObject;

namespace sonarglow {

class Shell;

// Turns the menu model into a QMenu: one menu per list (the root is titled "sonarglow"), one entry per
// record, every entry enabled exactly as its record says. An action entry carries its id as its data and
// reports it through `chosen` when picked; `opened` (when given) hears the root and every submenu open.
//
// A detail is shown after the title as plain text following three spaces: QMenu draws one style per
// entry, and plain text keeps the entry's own highlight, check mark, keyboard use and submenu arrow,
// which a widget row would lose. "&" in titles and details is doubled so it never becomes a mnemonic.
class MenuBuilder {
public:
    using Chosen = std::function<void(const QString& actionId)>;
    using Opened = std::function<void()>;

    // The callbacks are connected with `context`, so they end with it.
    static std::unique_ptr<QMenu> build(const QList<MenuItem>& items, const Shell& shell, QObject* context,
                                        const Chosen& chosen, const Opened& opened);
    // The text an entry shows for its record.
    static QString entryText(const MenuItem& item);
    // The icon size of application icons, in points.
    static constexpr int iconSizePt = 16;

private:
    static void append(QMenu* menu, const QList<MenuItem>& items, const Shell& shell, QObject* context,
                       const Chosen& chosen, const Opened& opened);
};

} // namespace sonarglow
