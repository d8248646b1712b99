#pragma once

#include "capture/AudioSource.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sonarglow {

// How audio processes fold into applications: a helper whose key continues its application's key with
// ".helper" (in any case) belongs to that application. Both the choice of what to meter and the list the
// menu shows are pure functions here, over the process records and a lookup of application names.
class ApplicationGrouping {
public:
    // The display name of the application with this key; empty when there is none.
    using NameLookup = std::function<QString(const QString& key)>;

    // The key of a bundle id: the id up to ".helper" when that is found at position 1 or later (any
    // case), else the whole id.
    static QString applicationKey(const QString& bundleId);

    struct MeterChoice {
        QList<quint32> processes; // the object ids to meter, whole applications only, at most `limit`
        QStringList metered;      // "key(count)" of each metered application, in the order chosen
        QStringList skipped;      // keys of the applications that did not fit
    };
    // Which processes to meter: applications (records with a key) ranked by priority (own before system
    // ones, the preferred media players first among those; an application with no name last), then by
    // their lowest object id; each is taken whole while it fits into `limit`.
    static MeterChoice chooseForMeter(const QList<AudioProcess>& processes, const NameLookup& appName, int limit);

    // The playing list from records whose `levelDb` and `audible` the meter has set: one representative
    // per application (its own named process, else the first named helper, else its lowest object id when
    // the application has a name) carries the application's level (its loudest record), name and key and
    // whether that level is above -80 dB; every other record is not audible. The order stays.
    static QList<AudioProcess> markRepresentatives(QList<AudioProcess> processes, const NameLookup& appName);
};

} // namespace sonarglow
