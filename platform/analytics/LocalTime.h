#pragma once

#include <QTimeZone>
#include <QtGlobal>

namespace sonarglow {

// The time fields the analytics server reads from every request and event, for one instant.
struct LocalTime {
    qint64 timestamp = 0; // milliseconds since the Unix epoch
    int dow = 0;          // day of the week in the zone, 0 for Sunday to 6 for Saturday
    int hour = 0;         // hour of the day in the zone, 0 to 23
    int tz = 0;           // offset of the zone from UTC in minutes, east positive
};

// The fields of the instant `msSinceEpoch` in `zone`; an invalid zone stands for the process's local
// time. The offset is computed from the local and the UTC clock readings of the same instant, as the
// server expects, with the correction for instants whose local and UTC dates lie in different months.
LocalTime localTime(qint64 msSinceEpoch, const QTimeZone& zone);

} // namespace sonarglow
