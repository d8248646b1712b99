#include "platform/analytics/AnalyticsServerConfig.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>
#include <cmath>

namespace sonarglow {

namespace {

void takeSwitch(const QJsonObject& c, const char* name, bool& value)
{
    const QJsonValue member = c.value(QLatin1String(name));
    // Only a real JSON boolean counts: 0 or "false" leaves the value untouched.
    if (member.isBool())
        value = member.toBool();
}

// A positive number, else 0 for "absent".
double positiveNumber(const QJsonObject& c, const char* name)
{
    const QJsonValue member = c.value(QLatin1String(name));
    if (!member.isDouble())
        return 0;
    const double value = member.toDouble();
    return value > 0 ? value : 0;
}

// A count of at least 1 (a fraction rounds up), or the default when absent.
int takeCount(const QJsonObject& c, const char* name, int fallback)
{
    const double value = positiveNumber(c, name);
    if (value <= 0)
        return fallback;
    // The bound is tested before the cast, because converting a double outside the range of int is
    // undefined. So 0.2 gives 1, 2.5 gives 3 and 1e12 gives INT_MAX.
    return value >= double(INT_MAX) ? INT_MAX : int(std::ceil(value));
}

QSet<QString> names(const QJsonValue& list)
{
    QSet<QString> result;
    // toArray() is empty for a missing member or another type, so such a list ends up as an empty
    // set.
    for (const QJsonValue& entry : list.toArray()) {
        if (entry.isString())
            result.insert(entry.toString());
    }
    return result;
}

QSet<QString> takeList(const QJsonObject& c, const char* name)
{
    return names(c.value(QLatin1String(name)));
}

} // namespace

bool AnalyticsNameFilter::admits(const QString& name) const
{
    // An empty allow list restricts nothing. A name on both lists is refused, since the block list
    // has the last word.
    if (!allow.isEmpty() && !allow.contains(name))
        return false;
    return !block.contains(name);
}

void AnalyticsServerConfig::apply(const QJsonObject& c)
{
    takeSwitch(c, "tracking", tracking);
    takeSwitch(c, "networking", networking);
    takeSwitch(c, "st", sessions);
    takeSwitch(c, "cet", customEvents);
    takeSwitch(c, "vt", views);
    takeSwitch(c, "lt", locations);
    takeSwitch(c, "crt", crashes);

    eventQueueThreshold = takeCount(c, "eqs", kDefaultEventQueueThreshold);
    requestQueueLimit = takeCount(c, "rqs", kDefaultRequestQueueLimit);
    sessionUpdateSeconds = takeCount(c, "sui", kDefaultSessionUpdateSeconds);
    const double hours = positiveNumber(c, "scui");
    settingsIntervalHours = hours > 0 ? std::clamp(hours, kMinSettingsIntervalHours, kMaxSettingsIntervalHours)
                                      : kDefaultSettingsIntervalHours;

    events = {takeList(c, "ew"), takeList(c, "eb")};
    userProperties = {takeList(c, "upw"), takeList(c, "upb")};
    segmentation = {takeList(c, "sw"), takeList(c, "sb")};

    // Per event: {"event name": ["segmentation key", ...], ...}.
    eventSegmentation.clear();
    const QJsonObject allowByEvent = c.value(QLatin1String("esw")).toObject();
    const QJsonObject blockByEvent = c.value(QLatin1String("esb")).toObject();
    for (auto it = allowByEvent.begin(); it != allowByEvent.end(); ++it)
        eventSegmentation[it.key()].allow = names(it.value());
    for (auto it = blockByEvent.begin(); it != blockByEvent.end(); ++it)
        eventSegmentation[it.key()].block = names(it.value());
}

bool AnalyticsServerConfig::admitsSegmentation(const QString& key, const QString& segmentationKey) const
{
    // Both levels must agree, so an event's own allow list cannot bring back a key refused for
    // every event.
    if (!segmentation.admits(segmentationKey))
        return false;
    const auto perEvent = eventSegmentation.constFind(key);
    return perEvent == eventSegmentation.constEnd() || perEvent->admits(segmentationKey);
}

} // namespace sonarglow
