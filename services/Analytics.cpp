#include "services/Analytics.h"

#include "services/UsageAnalytics.h"

namespace sonarglow {

Analytics* Analytics::create(QObject* parent)
{
    // A build that names no analytics server and key has no service: no menu entry, no traffic.
    const UsageAnalytics::Setup& setup = UsageAnalytics::createSetup();
    if (setup.appKey.isEmpty() || setup.serverUrl.isEmpty())
        return nullptr;
    return new UsageAnalytics(setup.appKey, setup.serverUrl, setup.tuning, parent);
}

} // namespace sonarglow
