#pragma once

#include "surfaces/BarPresenter.h"
#include "surfaces/PresenterClock.h"

#include <QImage>
#include <QMetaObject>

#include <array>
#include <memory>

namespace sonarglow {

class MenuHolder;
class Shell;
class StatusItem;

// The strip in the desktop's top bar: a status item that shows each presented image without copying it,
// paced by its own frame clock, with the menu on a click. It can tell when the desktop does not show the
// item or when the item lies under the display's camera housing, so that App can fall back to the panel.
class StripPresenter : public BarPresenter {
    Q_OBJECT
public:
    // The name the item's window carries, so the desktop can tell it apart.
    static constexpr const char* itemName = "com.quarrytone.sonarglow.status";
    static constexpr double defaultWidthPt = 108.0;
    static constexpr double fallbackHeightPt = 24.0;

    explicit StripPresenter(QObject* parent = nullptr);
    StripPresenter(Shell& shell, QObject* parent = nullptr);
    ~StripPresenter() override;

    bool install() override;
    void remove() override;
    double heightPt() const override;
    double devicePixelRatio() const override;
    void setWidthPt(double widthPt) override;
    void present(const QImage& image) override;
    bool prefersCompact() const override;
    bool isVisibleOnScreen() const override;
    bool isObscured() const override;
    double cellSizePt() const override;
    std::optional<QColor> backgroundColour() const override;
    void setPreferredFps(int fps) override;
    void startClock() override;
    void stopClock() override;
    bool isClockRunning() const override;
    void setMenu(const QList<MenuItem>& items) override;
    bool isMenuOpen() const override;

    double widthPt() const { return m_width; }
    int preferredFps() const { return m_clock.preferredFps(); }
    // The rate the clock ticks at: the preferred one, or the item's host's cap where that is lower.
    int clockRate() const { return m_clock.rate(); }
    int frameIndex() const { return m_nextSlot; }

private:
    double barThickness() const;
    void onItemActivated();
    // The item's host caps the rate of the pictures it is sent.
    void followRateCap();

    Shell& m_shell;
    std::unique_ptr<StatusItem> m_item;
    PresenterClock m_clock;
    MenuHolder* m_menus;
    std::array<QImage, 2> m_frames;
    int m_nextSlot = 0;
    double m_width = defaultWidthPt;
    double m_height = fallbackHeightPt;
    QMetaObject::Connection m_screensWatch;
    QMetaObject::Connection m_occlusionWatch;
};

} // namespace sonarglow
