#pragma once

#include "platform/shell/ShellScreen.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QMenu;

namespace sonarglow {

class Shell;

// The menu of one presenter: the one last built, and while a menu is open that very menu, which is kept
// alive until it has closed even when a newer one replaces it. A menu is never deleted while it is open.
class MenuHolder : public QObject {
    Q_OBJECT
public:
    explicit MenuHolder(Shell& shell, QObject* parent = nullptr);
    ~MenuHolder() override;

    void replace(std::unique_ptr<QMenu> menu);
    // Pops the current menu up at an anchor without a nested event loop; false when there is none. The
    // menu opens below the anchor, or above it (its bottom edge at the anchor) where the screen leaves no
    // room below, as from a panel at the bottom; either way inside the anchor's screen.
    bool popUp(const QPointF& anchor);

    // The top-left corner of a menu of `size` opened at `anchor` on one of `screens` (the one holding the
    // anchor, else the first); the anchor itself when there is no screen. A menu opened above an anchor
    // inside a panel at the bottom stands on the panel's top edge.
    static QPointF placement(const QPointF& anchor, const QSizeF& size, const QList<ShellScreen>& screens);
    // From the pop-up until closed() has been emitted.
    bool isOpen() const;
    // Closes the menu popped up, if it is still shown; closed() follows as after any closing.
    void close();

signals:
    // Emitted on the event-loop pass after the menu hid, so that an entry chosen in it (which Qt reports
    // after hiding the menu) has been reported first.
    void closed();

private:
    void onHidden();

    Shell& m_shell;
    std::unique_ptr<QMenu> m_current;
    std::unique_ptr<QMenu> m_poppedSuperseded;
    QMenu* m_popped = nullptr;
};

} // namespace sonarglow
