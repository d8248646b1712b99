#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace sonarglow {

// Names a server list admits: with a non-empty allow list only its names, then the block list
// removes. Names match exactly.
struct AnalyticsNameFilter {
    QSet<QString> allow;
    QSet<QString> block;

    bool admits(const QString& name) const;
};

// The settings the analytics server hands out in the "c" member of its settings reply, with the
// values in force before any reply.
struct AnalyticsServerConfig {
    static constexpr int kDefaultEventQueueThreshold = 100;
    static constexpr int kDefaultRequestQueueLimit = 1000;
    static constexpr int kDefaultSessionUpdateSeconds = 60;
    static constexpr double kDefaultSettingsIntervalHours = 4;
    static constexpr double kMaxSettingsIntervalHours = 720;
    // One minute: a server cannot make the kit ask for its settings more often than that.
    static constexpr double kMinSettingsIntervalHours = 1.0 / 60;

    bool tracking = true;     // "tracking": new requests are queued
    bool networking = true;   // "networking": the queue is sent
    bool sessions = true;     // "st": session start and end are queued
    bool customEvents = true; // "cet": events are recorded
    bool views = true;        // "vt", "lt", "crt": kept, though nothing here records views,
    bool locations = true;    //   locations or crashes
    bool crashes = true;
    int eventQueueThreshold = kDefaultEventQueueThreshold; // "eqs"
    int requestQueueLimit = kDefaultRequestQueueLimit;     // "rqs"
    int sessionUpdateSeconds = kDefaultSessionUpdateSeconds; // "sui", unused with manual sessions
    double settingsIntervalHours = kDefaultSettingsIntervalHours; // "scui", between the floor and the ceiling
    AnalyticsNameFilter events;                       // "ew" / "eb"
    AnalyticsNameFilter userProperties;               // "upw" / "upb"
    AnalyticsNameFilter segmentation;                 // "sw" / "sb", for every event
    QHash<QString, AnalyticsNameFilter> eventSegmentation; // "esw" / "esb", by event name

    // Takes over the members of one "c" object. A member of the wrong type, or a number not above 0,
    // counts as absent: an absent switch stays as it was, an absent number or list goes back to its
    // default. Members this kit does not know are ignored.
    void apply(const QJsonObject& c);

    // Whether the lists let the event `key` keep its segmentation key `segmentationKey`.
    bool admitsSegmentation(const QString& key, const QString& segmentationKey) const;
};

} // namespace sonarglow
