#pragma once

#include "platform/shell/FrameClock.h"
#include "platform/shell/PanelWindow.h"
#include "platform/shell/ShellScreen.h"
#include "platform/shell/StatusItem.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointF>

#include <memory>

class QMenu;

namespace sonarglow {

// What the presenters need of the desktop: the screens, the status item, the panel window, the frame
// clock, the pointer, menus and application icons. QtShell serves the program; FakeShell drives the
// presenters headless in tests. Main thread only.
class Shell : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The shell of this process: the one given to setInstance, else the Qt shell made on first use.
    static Shell& instance();
    // Tests put a FakeShell in place (not owned); null goes back to the Qt shell.
    static void setInstance(Shell* shell);

    // Every display, the one that carries the top bar first; empty when there is none.
    virtual QList<ShellScreen> screens() const = 0;
    // The top bar's thickness in points; 0 when the desktop does not say.
    virtual double statusBarThickness() const = 0;
    // A new status item on the top-bar display, at the right end of the free part of the desktop's bar;
    // null when none can be made.
    virtual std::unique_ptr<StatusItem> createStatusItem(const QString& name, double lengthPt,
                                                         double heightPt) = 0;
    // A new panel window at the frame, shown only after orderFront(); null when none can be made.
    virtual std::unique_ptr<PanelWindow> createPanelWindow(const QRectF& frame) = 0;
    // A new, stopped frame clock; null when none can be made.
    virtual std::unique_ptr<FrameClock> createFrameClock() = 0;
    // The pointer in global points.
    virtual QPointF pointerPosition() const = 0;
    // Pops the menu up at the global point and returns at once; the menu reports its own closing.
    virtual void popUpMenu(QMenu* menu, const QPointF& globalPos) = 0;
    // The icon of an application by the key the capture reports for it; null when none is known.
    virtual QIcon applicationIcon(const QString& appKey) const = 0;

signals:
    // Displays were added or removed, or one changed its place, size or pixel ratio.
    void screenParametersChanged();
    // One of this process's windows became visible or hidden.
    void windowOcclusionChanged();
};

} // namespace sonarglow
