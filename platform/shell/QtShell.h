#pragma once

#include "platform/shell/Shell.h"
#include "platform/shell/StatusItemPlace.h"
#include "platform/shell/StripPlacement.h"

#include <QHash>
#include <QRect>

#include <optional>

class QScreen;

namespace sonarglow {

class StatusNotifierWatch;
class X11Desktop;
class XEmbedTray;

// The shell of the program on a Linux desktop, over Qt's windows and screens (X11 through xcb; under
// Wayland through XWayland). The top bar is the one the desktop reserves at the top of the primary
// display, read from the window manager's work area; a change of that area counts as a change of the
// screens. The status item lives in the desktop's status-notifier tray, else in a top bar it can use,
// else in an XEmbed system tray, else nowhere, and moves when that changes. No Linux display reports a
// camera housing. On a headless platform no status item can be made.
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

    // The top edge of the primary display as the status item is placed on it: the bar the desktop
    // reserves there, whether its pixels can be read, and the window manager's name.
    StripPlacement::Bar topBar() const;
    // What the desktop offers the status item now: a status-notifier tray, a top bar, an XEmbed tray.
    StatusItemPlace::Offer statusItemOffer() const;
    // The primary display's pixels inside an area of global points; null when there is none.
    static QImage readScreen(const QRectF& area);

    // The display as the shell reports it, or nothing for one that is no use (below).
    static std::optional<ShellScreen> describe(const QScreen* screen);
    // The display's geometry in points, or nothing when Qt reports one that is not a finite, positive
    // size or a device pixel ratio that is not a positive number (QT_SCALE_FACTOR=nan gives both): such a
    // display has no top bar to sit in.
    static std::optional<QRect> usableGeometry(const QScreen* screen);
    // Whether this window system lets a window choose its own place (X11 does, Wayland does not).
    static bool canPlaceWindows();
    // False on the headless platforms (offscreen, minimal), which have no desktop and no top bar.
    static bool hasWindowSystem();
    // Called by the shell's windows when one of them is exposed or hidden.
    static void reportOcclusionChange();

private:
    void watchScreen(QScreen* screen);
    // The top offset of the primary display's work area, in points; 0 when nothing is reserved there.
    double reservedTop(const QScreen* screen) const;

    void onDesktopChanged();
    std::unique_ptr<StatusItem> makeStatusItemForm(StatusItemPlace::Place place, const QString& name,
                                                   double lengthPt, double heightPt, bool desktopChanged);

    X11Desktop* m_desktop = nullptr;
    // Made with the first status item: the trays it may live in.
    StatusNotifierWatch* m_trayWatch = nullptr;
    XEmbedTray* m_xembedTray = nullptr;
    bool m_xwayland = false;
    // The top bar as last announced through screenParametersChanged.
    double m_announcedTop = 0.0;
    QString m_announcedWindowManager;
    static constexpr qsizetype kMaxCachedIcons = 512;
    mutable QHash<QString, QIcon> m_iconCache;
};

} // namespace sonarglow
