#pragma once

#include "platform/shell/StatusItem.h"
#include "platform/shell/StatusItemPlace.h"

#include <functional>
#include <memory>

class QTimer;

namespace sonarglow {

// The status item wherever the desktop keeps such items: it decides the place when made and again on
// review() (a tray or a panel that starts, stops or restarts), puts the form for that place behind it,
// and says once per change of place where the item lives. Where there is no place it shows nothing and
// reports itself not visible. What was asked of it (length, height, picture) carries over to a new form.
class SwitchingStatusItem : public StatusItem {
    Q_OBJECT
public:
    using Place = StatusItemPlace::Place;
    // What the desktop offers now.
    using Offer = std::function<StatusItemPlace::Offer()>;
    // The form for a place at the length and height given; null when it cannot be made, which leaves
    // the item nowhere. Never asked for Nowhere. `desktopChanged` is false for the first form and true
    // for one that follows a change of the desktop.
    using Maker = std::function<std::unique_ptr<StatusItem>(Place place, double lengthPt, double heightPt,
                                                            bool desktopChanged)>;

    SwitchingStatusItem(Offer offer, Maker maker, double lengthPt, double heightPt, QObject* parent = nullptr);
    ~SwitchingStatusItem() override;

    // How long a burst of desktop changes (a panel that takes the tray selection, then reserves its
    // edge) is given to settle before the place is decided again.
    static constexpr int settleMs = 250;

    // Decides again; swaps the form when the place changed.
    void review();
    // Decides again once the desktop has been still for settleMs.
    void reviewSoon();
    Place place() const { return m_place; }
    // The form in place; null while the item is nowhere.
    StatusItem* form() const { return m_form.get(); }

    void setLength(double lengthPt) override;
    double length() const override;
    void setHeight(double heightPt) override;
    bool isVisible() const override;
    std::optional<QRectF> windowFrame() const override;
    std::optional<ShellScreen> screen() const override;
    void setContents(const QImage& image) override;
    double cellSize() const override;
    int maxFrameRate() const override;
    std::optional<QColor> background() const override;
    std::optional<QPointF> menuAnchor() const override;
    bool isShownNowhere() const override;

private:
    void moveTo(Place place, const StatusItemPlace::Offer& offer);

    Offer m_offer;
    Maker m_maker;
    QTimer* m_settle;
    std::unique_ptr<StatusItem> m_form;
    Place m_place = Place::Nowhere;
    bool m_decided = false;
    double m_lengthPt;
    double m_heightPt;
    QImage m_contents;
};

} // namespace sonarglow
