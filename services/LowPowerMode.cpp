/*
 * Compares the active power profile's name with "power-saver"; any other answer counts as false.
 */
#include "services/LowPowerMode.h"

#include "platform/services/PowerProfiles.h"

#include <QDBusConnection>

namespace sonarglow {

bool isLowPowerMode()
{
    return PowerProfiles::activeProfile(QDBusConnection::systemBus()) == QLatin1String("power-saver");
}

} // namespace sonarglow
