#pragma once

#include <QObject>
#include <QPointF>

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
    // Pops the current menu up without a nested event loop; false when there is none.
    bool popUp(const QPointF& globalPos);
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
