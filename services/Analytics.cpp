#include "services/Analytics.h"

namespace sonarglow {

Analytics* Analytics::create(QObject* parent)
{
    // No analytics server is configured for this build, so there is no service.
    Q_UNUSED(parent);
    return nullptr;
}

} // namespace sonarglow
