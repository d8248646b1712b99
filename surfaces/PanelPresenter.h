#pragma once

#include "surfaces/BarPresenter.h"

namespace sonarglow {

struct AudioDevice;

// A presenter that wraps the display's camera housing: it has a tab below the housing and grows while
// the pointer is over it.
class PanelPresenter : public BarPresenter {
    Q_OBJECT
public:
    using BarPresenter::BarPresenter;

    // Shows or hides the strip under the housing while the panel is not expanded.
    virtual void setTabVisible(bool visible) = 0;
    // The output devices and the unique id of the chosen one, each time the menu is refreshed.
    virtual void setDevices(const QList<AudioDevice>& devices, const QString& currentUid) = 0;
    // The width in points the bars may use in the current state.
    virtual double availableWidthPt() const = 0;
    // The pointer is over the panel and it is grown.
    virtual bool isExpanded() const = 0;
};

} // namespace sonarglow
