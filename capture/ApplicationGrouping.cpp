/*
 * Folds audio process records into applications by a shared key, then either picks whole
 * applications to meter within a limit or marks one record per application to stand for it in the
 * list. Both paths skip records without a bundle id and turn to the name lookup only where the
 * records themselves give no name. No state is kept between calls, so the result depends only on
 * the arguments.
 */
#include "capture/ApplicationGrouping.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>

namespace sonarglow {

namespace {

// The comparison is strict: a level of exactly -80 dB does not count as audible.
constexpr float kAudibleDb = -80.0f;
// Higher than anything priorityOf returns, so it sorts last and also serves as the starting value
// for the minimum over a group's records.
constexpr int kUnnamedPriority = 3;

// The system's own media players, ranked above its other applications.
const QStringList& preferredMediaApps()
{
    // Only membership counts; the order within this list gives no rank.
    static const QStringList apps{
        QStringLiteral("com.apple.Music"),   QStringLiteral("com.apple.iTunes"),
        QStringLiteral("com.apple.TV"),      QStringLiteral("com.apple.podcasts"),
        QStringLiteral("com.apple.QuickTimePlayerX"), QStringLiteral("com.apple.Safari"),
    };
    return apps;
}

int priorityOf(const QString& bundleId)
{
    if (!bundleId.startsWith(QLatin1String("com.apple.")))
        return 0;
    // The match is exact, so a helper of a listed player gets 2 on its own; the group still
    // reaches 1 through the player's own record.
    return preferredMediaApps().contains(bundleId) ? 1 : 2;
}

struct Group {
    QString key;
    QList<quint32> ids;
    int priority = kUnnamedPriority;
    bool named = false;
    // Starts at the largest value so that the first record's id always replaces it.
    quint32 lowestId = std::numeric_limits<quint32>::max();
};

} // namespace

QString ApplicationGrouping::applicationKey(const QString& bundleId)
{
    // A match at position 0 would leave an empty key, so it is treated like no match.
    // "org.example.Player.helper.Renderer" gives "org.example.Player".
    const qsizetype helper = bundleId.indexOf(QLatin1String(".helper"), 0, Qt::CaseInsensitive);
    return helper >= 1 ? bundleId.left(helper) : bundleId;
}

ApplicationGrouping::MeterChoice ApplicationGrouping::chooseForMeter(const QList<AudioProcess>& processes,
                                                                     const NameLookup& appName, int limit)
{
    std::vector<Group> groups;
    // Maps a key to an index, not a pointer, because the vector may move its groups as it grows.
    QHash<QString, std::size_t> groupOf;
    for (const AudioProcess& process : processes) {
        if (process.bundleId.isEmpty())
            continue;
        const QString key = applicationKey(process.bundleId);
        auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            found = groupOf.insert(key, groups.size());
            Group group;
            group.key = key;
            groups.push_back(group);
        }
        Group& group = groups[*found];
        group.ids.append(process.objectId);
        group.priority = std::min(group.priority, priorityOf(process.bundleId));
        group.named = group.named || !process.name.isEmpty();
        group.lowestId = std::min(group.lowestId, process.objectId);
    }
    for (Group& group : groups) {
        // Waits until all records are folded, since a later one may still bring a name. Without
        // any name even an application of priority 0 drops to the last rank.
        if (!group.named && appName(group.key).isEmpty())
            group.priority = kUnnamedPriority;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.lowestId < b.lowestId;
    });

    MeterChoice choice;
    for (Group& group : groups) {
        // With a limit of 4 and groups of 3, 2 and 1 processes in rank order, the first is taken,
        // the second would make 5 and is skipped, and the third fills the limit.
        if (choice.processes.size() + group.ids.size() > limit) {
            // Applications are never split; a smaller one later may still fit.
            choice.skipped.append(group.key);
            continue;
        }
        // Sorting makes the ids independent of the order in which an application's records
        // arrived.
        std::sort(group.ids.begin(), group.ids.end());
        choice.processes += group.ids;
        choice.metered.append(QStringLiteral("%1(%2)").arg(group.key).arg(group.ids.size()));
    }
    return choice;
}

QList<AudioProcess> ApplicationGrouping::markRepresentatives(QList<AudioProcess> processes, const NameLookup& appName)
{
    // The application's level: the loudest of its records.
    QHash<QString, float> levels;
    for (const AudioProcess& process : std::as_const(processes)) {
        if (process.bundleId.isEmpty())
            continue;
        const QString key = applicationKey(process.bundleId);
        const auto level = levels.constFind(key);
        // Records without a name count here too, so an unnamed helper can set its application's
        // level.
        if (level == levels.constEnd() || process.levelDb > *level)
            levels.insert(key, process.levelDb);
    }

    // Its representative: the first named record, replaced by the application's own process when that
    // comes later; the first own process wins.
    QHash<QString, qsizetype> representative;
    // Indices are stored, which stay valid because the list is neither resized nor reordered
    // below.
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const AudioProcess& process = processes[i];
        if (process.bundleId.isEmpty() || process.name.isEmpty())
            continue;
        const QString key = applicationKey(process.bundleId);
        const auto chosen = representative.constFind(key);
        if (chosen == representative.constEnd())
            representative.insert(key, i);
        else if (process.bundleId == key && processes[*chosen].bundleId != key)
            representative.insert(key, i);
    }
    // An application with no named record but a name of its own: its lowest object id.
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        // The levels map holds every key seen, so walking it finds the applications that the named
        // pass left out.
        if (representative.contains(it.key()) || appName(it.key()).isEmpty())
            continue;
        // Ends at a valid index, because each key in the map came from at least one record that
        // matches it.
        qsizetype lowest = -1;
        for (qsizetype i = 0; i < processes.size(); ++i) {
            const AudioProcess& process = processes[i];
            if (!process.bundleId.isEmpty() && applicationKey(process.bundleId) == it.key()
                && (lowest < 0 || process.objectId < processes[lowest].objectId))
                lowest = i;
        }
        representative.insert(it.key(), lowest);
    }

    // Cuts from the word "Helper" to the end: "Player Helper (Renderer)" becomes "Player".
    static const QRegularExpression helperSuffix(QStringLiteral("\\s+Helper\\b.*$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QList<bool> represents(processes.size(), false);
    for (auto it = representative.cbegin(); it != representative.cend(); ++it) {
        AudioProcess& process = processes[*it];
        represents[*it] = true;
        // If the application's own process is at -90 dB and its helper at -30 dB, the own process
        // is shown with -30 dB and is audible.
        process.levelDb = levels.value(it.key());
        process.audible = process.levelDb > kAudibleDb;
        if (process.name.isEmpty())
            process.name = appName(it.key());
        if (process.bundleId != it.key()) {
            process.name.remove(helperSuffix);
            process.bundleId = it.key();
        }
    }
    for (qsizetype i = 0; i < processes.size(); ++i) {
        // The other records keep their level, name and id; only the flag is cleared.
        if (!represents[i])
            processes[i].audible = false;
    }
    return processes;
}

} // namespace sonarglow
