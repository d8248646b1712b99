#pragma once

#include "platform/shell/Shell.h"

#include <QHash>

class QScreen;

namespace sonarglow {

// The shell of the program on a Linux desktop, over Qt's windows and screens (X11 through xcb; under
// Wayland through XWayland). No Linux display reports a camera housing. On a headless platform no
// status item can be made.
class QtShell : public Shell {
    Q_OBJECT
public:
    explicit QtShell(QObject* parent = nullptr);

    QList<ShellScreen> screens() const override;
    double statusBarThickness() const override;
    std::unique_ptr<StatusItem> createStatusItem(const QString& name, double lengthPt,
                                                 double heightPt) override;
    std::unique_ptr<PanelWindow> createPanelWindow(const QRectF& frame) override;
    std::unique_ptr<FrameClock> createFrameClock() override;
    QPointF pointerPosition() const override;
    void popUpMenu(QMenu* menu, const QPointF& globalPos) override;
    QIcon applicationIcon(const QString& appKey) const override;

    static ShellScreen describe(const QScreen* screen);
    // Whether this window system lets a window choose its own place (X11 does, Wayland does not).
    static bool canPlaceWindows();
    // False on the headless platforms (offscreen, minimal), which have no desktop and no top bar.
    static bool hasWindowSystem();
    // Called by the shell's windows when one of them is exposed or hidden.
    static void reportOcclusionChange();

private:
    void watchScreen(QScreen* screen);

    mutable QHash<QString, QIcon> m_iconCache;
};

} // namespace sonarglow
