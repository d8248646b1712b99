#include "services/AppUpdater.h"

namespace sonarglow {

AppUpdater* AppUpdater::create(QObject* parent)
{
    // No update feed is configured for this build, so there is no service.
    Q_UNUSED(parent);
    return nullptr;
}

} // namespace sonarglow
