#pragma once

#include "surfaces/NotchGeometry.h"
#include "surfaces/PanelPresenter.h"
#include "surfaces/PresenterClock.h"

#include <QImage>
#include <QMetaObject>
#include <QTimer>

#include <array>
#include <memory>

namespace sonarglow {

class MenuHolder;
class PanelWindow;
class Shell;

// The panel wrapped round the camera housing at the top centre of the top-bar display: exactly the
// housing's size when collapsed, 20 points deeper with the tab that carries the bars, and larger while
// the pointer is over it. A right press opens the menu. Displays without a housing can use a pretended
// one (the fake notch).
class NotchPresenter : public PanelPresenter {
    Q_OBJECT
public:
    static constexpr double tabDepthPt = 20.0;
    static constexpr double expandWidthPt = 192.0;
    static constexpr double expandDepthPt = 74.0;
    static constexpr int growMs = 220;
    static constexpr int shrinkMs = 160;
    static constexpr int hoverWatchMs = 150;

    explicit NotchPresenter(QObject* parent = nullptr);
    NotchPresenter(Shell& shell, QObject* parent = nullptr);
    ~NotchPresenter() override;

    // Whether the top-bar display has a housing (or the fake notch is on), over the process's shell.
    static bool isAvailable();
    static bool isAvailable(const Shell& shell);
    static void setFakeNotch(bool on);

    bool install() override;
    void remove() override;
    double heightPt() const override;
    double devicePixelRatio() const override;
    void setWidthPt(double widthPt) override;
    void present(const QImage& image) override;
    bool isVisibleOnScreen() const override;
    // The panel is black round the camera housing.
    std::optional<QColor> backgroundColour() const override;
    void setPreferredFps(int fps) override;
    void startClock() override;
    void stopClock() override;
    bool isClockRunning() const override;
    void setMenu(const QList<MenuItem>& items) override;
    bool isMenuOpen() const override;
    void setTabVisible(bool visible) override;
    void setDevices(const QList<AudioDevice>& devices, const QString& currentUid) override;
    double availableWidthPt() const override;
    bool isExpanded() const override;

    bool isTabVisible() const { return m_tabVisible; }
    bool isHidden() const { return m_hidden; }
    int preferredFps() const { return m_clock.preferredFps(); }
    bool isHoverWatchRunning() const { return m_hoverTimer.isActive(); }

    void setExpanded(bool expanded);
    // Places the window for the current state; animated along the panel's curve when asked.
    void applyFrame(bool animated);
    // Expands when the pointer is inside the current state's frame, collapses when it is not.
    void reviewHover();
    void showMenu();
    // The window's frame for the current state, in global points.
    QRectF frameForState() const;

private:
    void measure();
    void startHoverWatch();
    void stopHoverWatch();

    Shell& m_shell;
    std::unique_ptr<PanelWindow> m_window;
    PresenterClock m_clock;
    MenuHolder* m_menus;
    NotchGeometry m_measured;
    bool m_expanded = false;
    bool m_tabVisible = true;
    QTimer m_hoverTimer;
    bool m_hidden = false;
    std::array<QImage, 2> m_frames;
    int m_nextSlot = 0;
    QMetaObject::Connection m_screensWatch;
};

} // namespace sonarglow
