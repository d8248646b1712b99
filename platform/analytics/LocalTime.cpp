#include "platform/analytics/LocalTime.h"

#include <QDateTime>

namespace sonarglow {

LocalTime localTime(qint64 msSinceEpoch, const QTimeZone& zone)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    const QDateTime local = zone.isValid() ? QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone)
                                           : QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime);
    const QTime localClock = local.time();
    const QTime utcClock = utc.time();

    // A day apart within a month is ±1 day; across a month boundary the day numbers jump (31 → 1),
    // and the sign of the jump is the opposite of the real difference.
    const int dayDifference = local.date().day() - utc.date().day();
    int dayCorrection = 1440 * dayDifference;
    if (dayDifference < -1)
        dayCorrection = 1440;
    else if (dayDifference > 1)
        dayCorrection = -1440;

    LocalTime fields;
    fields.timestamp = msSinceEpoch;
    fields.dow = local.date().dayOfWeek() % 7;
    fields.hour = localClock.hour();
    fields.tz = (localClock.minute() - utcClock.minute()) + 60 * (localClock.hour() - utcClock.hour())
        + dayCorrection;
    return fields;
}

} // namespace sonarglow
