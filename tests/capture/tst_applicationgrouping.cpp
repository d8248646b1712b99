// The two pure functions of the per-application meter as tables: which processes are metered, and which
// record stands for each application in the playing list.
#include "capture/ApplicationGrouping.h"

#include <QTest>

using namespace sonarglow;

namespace {

// Application names by key, as the desktop would report them.
QString nameOf(const QString& key)
{
    static const QHash<QString, QString> names{
        {"org.example.radio", "Radio"},
        {"org.example.named", "Named"},
        {"com.apple.Music", "Music"},
    };
    // An unknown key gives an empty string, which is how a row says that the desktop has no name
    // for the application either.
    return names.value(key);
}

// Records from "id|bundle id|name|level".
QList<AudioProcess> records(const QStringList& lines)
{
    QList<AudioProcess> processes;
    for (const QString& line : lines) {
        // A line may stop early: value() gives an empty string for a field that is missing, so a
        // row without a bundle id or a name still makes a record.
        const QStringList fields = line.split('|');
        AudioProcess process;
        process.objectId = fields.value(0).toUInt();
        // The pid only has to differ between records, so it follows the id: object 7 gets pid
        // 1007.
        process.pid = 1000 + process.objectId;
        process.bundleId = fields.value(1);
        process.name = fields.value(2);
        // Only a missing level falls back to -120; a field that is there but empty would parse as
        // 0 and make the record audible.
        process.levelDb = fields.value(3, "-120").toFloat();
        // The comparison is strict, so a record at exactly -80 comes in as not audible and one at
        // -79.9 as audible.
        process.audible = process.levelDb > -80;
        processes.append(process);
    }
    return processes;
}

// `count` processes of one application, ids from `first` on.
QStringList application(const QString& bundleId, quint32 first, int count, const QString& name = "App")
{
    // The lines carry no level field, so these records come out at -120 dB. For example, first 31
    // and count 15 give the ids 31 to 45.
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString("%1|%2|%3").arg(first + quint32(i)).arg(bundleId, name);
    return lines;
}

// Both ends are included, so range(46, 53) has eight ids. The last id must stay below the largest
// quint32, or the loop condition could never become false.
QList<quint32> range(quint32 first, quint32 last)
{
    QList<quint32> ids;
    for (quint32 id = first; id <= last; ++id)
        ids << id;
    return ids;
}

} // namespace

class ApplicationGroupingTest : public QObject {
    Q_OBJECT
private slots:
    void applicationKey_data()
    {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "org.example.player" << "org.example.player";
        QTest::newRow("helper") << "org.example.player.helper" << "org.example.player";
        QTest::newRow("helper with more") << "org.example.player.helper.GPU" << "org.example.player";
        QTest::newRow("any case") << "org.example.player.HeLpEr (Renderer)" << "org.example.player";
        // Cutting here would leave an empty key, which stands for no bundle id at all, so the
        // whole id is kept.
        QTest::newRow("helper at position 0") << ".helper.tool" << ".helper.tool";
        // One character in front of the helper part is enough for a cut.
        QTest::newRow("helper at position 1") << "x.helper" << "x";
        // The helper part needs no word end after it: ".helper" is found inside ".helpers" and
        // everything from there on goes.
        QTest::newRow("helperish word") << "org.example.helpers" << "org.example";
        QTest::newRow("empty") << "" << "";
    }
    void applicationKey()
    {
        QFETCH(QString, bundleId);
        QFETCH(QString, key);
        QCOMPARE(ApplicationGrouping::applicationKey(bundleId), key);
    }

    // A note in the second expected list is the application's key with its number of processes,
    // while a skipped application is listed by its key alone. The rows are built around the limit
    // of 40 that chooseForMeter() passes.
    void chooseForMeter_data()
    {
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<QList<quint32>>("metered");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QStringList>("skipped");

        // An application is metered whole or not at all: 60 processes do not fit into 40, so not
        // even the first 40 are taken.
        QTest::newRow("sixty processes of one application")
            << application("org.example.big", 1, 60) << QList<quint32>{} << QStringList{}
            << QStringList{"org.example.big"};
        // The first 30 leave room for 10. The next 15 do not fit, but the pass goes on and the 8
        // with the ids 46 to 53 still do. Stopping at the first skip would lose them.
        QTest::newRow("30, 15 and 8: the second is skipped")
            << application("org.example.a", 1, 30) + application("org.example.b", 31, 15)
                   + application("org.example.c", 46, 8)
            << range(1, 30) + range(46, 53) << QStringList{"org.example.a(30)", "org.example.c(8)"}
            << QStringList{"org.example.b"};
        QTest::newRow("exactly 40") << application("org.example.full", 1, 40) << range(1, 40)
                                    << QStringList{"org.example.full(40)"} << QStringList{};
        QTest::newRow("41 is too many") << application("org.example.full", 1, 41) << QList<quint32>{}
                                        << QStringList{} << QStringList{"org.example.full"};
        // All three bundle ids have the key org.example.player, so they count as one application
        // of three, and the ids given as 9, 5, 3 come out as 3, 5, 9.
        QTest::newRow("helpers fold into their application, ids sorted")
            << QStringList{"9|org.example.player.Helper.GPU|", "5|org.example.player|Player",
                           "3|org.example.player.helper|"}
            << QList<quint32>{3, 5, 9} << QStringList{"org.example.player(3)"} << QStringList{};
        // Neither id can be cut at position 0, so the two keys stay different and make two groups
        // of one process each.
        QTest::newRow("helper at position 0 is its own application")
            << QStringList{"1|.helper|Tool", "2|.helper.x|Other"} << QList<quint32>{1, 2}
            << QStringList{".helper(1)", ".helper.x(1)"} << QStringList{};
        // The anonymous record appears in neither list: without a key it belongs to no
        // application, so it is not reported as skipped.
        QTest::newRow("no bundle id, never metered") << QStringList{"1||Anonymous", "2|org.example.named|"}
                                                     << QList<quint32>{2} << QStringList{"org.example.named(1)"}
                                                     << QStringList{};
        // Both groups rank the same, and the lowest id of early is 2 against 7 for late. The
        // result 2, 8, 7 also shows that ids are sorted inside a group, not across groups.
        QTest::newRow("ties by lowest id")
            << QStringList{"7|org.example.late|Late", "8|org.example.early|Early", "2|org.example.early|Early"}
            << QList<quint32>{2, 8, 7} << QStringList{"org.example.early(2)", "org.example.late(1)"}
            << QStringList{};
        // The ids run against the expected order, so neither the order of the input nor a plain
        // sort by id could pass this row.
        QTest::newRow("priorities: own, preferred media, system, unnamed")
            << QStringList{"1|org.example.unnamed|", "2|com.apple.finder|Finder", "3|com.apple.Music|Music",
                           "4|org.example.own|Own"}
            << QList<quint32>{4, 3, 2, 1}
            << QStringList{"org.example.own(1)", "com.apple.Music(1)", "com.apple.finder(1)",
                           "org.example.unnamed(1)"}
            << QStringList{};
        // Record 3 has exactly the preferred bundle id, and that ranks its whole group, helper
        // included, ahead of the system process with the lower id 1.
        QTest::newRow("the preferred player's own process lifts its helper")
            << QStringList{"1|com.apple.finder|Finder", "2|com.apple.Music.helper|", "3|com.apple.Music|Music"}
            << QList<quint32>{2, 3, 1} << QStringList{"com.apple.Music(2)", "com.apple.finder(1)"} << QStringList{};
        // The key is still com.apple.Music, but no record has that as its own bundle id. The group
        // therefore ties with the other system process and the lowest id decides, 1 before 2.
        QTest::newRow("its helper alone ranks as any system process (exact match only)")
            << QStringList{"1|com.apple.finder|Finder", "2|com.apple.Music.helper|"}
            << QList<quint32>{1, 2} << QStringList{"com.apple.finder(1)", "com.apple.Music(1)"} << QStringList{};
        // Neither record has a name, but nameOf() knows org.example.radio. That lifts it out of
        // the unnamed groups and past the lower id 1.
        QTest::newRow("unnamed group with an application name keeps its rank")
            << QStringList{"1|org.example.nameless|", "2|org.example.radio|"} << QList<quint32>{2, 1}
            << QStringList{"org.example.radio(1)", "org.example.nameless(1)"} << QStringList{};
        // The named application takes 38 of the 40 places first. The unnamed one needs 5 and only
        // 2 are left, so it is skipped although its ids are lower and it comes first in the input.
        QTest::newRow("unnamed groups come last and fit only in what is left")
            << application("org.example.nameless", 1, 5, "") + application("org.example.own", 10, 38)
            << range(10, 47) << QStringList{"org.example.own(38)"} << QStringList{"org.example.nameless"};
    }
    void chooseForMeter()
    {
        QFETCH(QStringList, processes);
        QFETCH(QList<quint32>, metered);
        QFETCH(QStringList, notes);
        QFETCH(QStringList, skipped);
        const ApplicationGrouping::MeterChoice choice =
            ApplicationGrouping::chooseForMeter(records(processes), &nameOf, 40);
        // Lists are compared element by element, so the order of priority is checked here along
        // with the choice itself.
        QCOMPARE(choice.processes, metered);
        QCOMPARE(choice.metered, notes);
        QCOMPARE(choice.skipped, skipped);
    }

    void markRepresentatives_data()
    {
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<QStringList>("expected"); // "id|bundle id|name|level|audible"

        // Record 2 has the key as its bundle id and so stands for all three. It takes the group's
        // loudest level, -30, while the helpers keep their own levels and lose the audible flag,
        // even record 1, which came in audible.
        QTest::newRow("the own process stands for its helpers, at the loudest level")
            << QStringList{"1|org.example.player.helper.renderer|Player Helper (Renderer)|-30",
                           "2|org.example.player|Player|-60", "3|org.example.player.Helper|Player Helper|-90"}
            << QStringList{"1|org.example.player.helper.renderer|Player Helper (Renderer)|-30|0",
                           "2|org.example.player|Player|-30|1", "3|org.example.player.Helper|Player Helper|-90|0"};
        // Without an own process the helper stands in, so its bundle id is replaced by the key and
        // its name is cut to match.
        QTest::newRow("a named helper alone: its name cut, the application's key")
            << QStringList{"4|org.example.quux.helper|Quux Helper (GPU)|-20"}
            << QStringList{"4|org.example.quux|Quux|-20|1"};
        // "QuuxHelper" has no space and "Quux Helpers" goes on after the word, so both stay. The
        // third is cut in any case of letters, and both spaces before the word go too.
        QTest::newRow("the cut needs a space and the whole word")
            << QStringList{"1|a.helper|QuuxHelper|-20", "2|b.helper|Quux Helpers|-20", "3|c.helper|Quux  helper x|-20"}
            << QStringList{"1|a|QuuxHelper|-20|1", "2|b|Quux Helpers|-20|1", "3|c|Quux|-20|1"};
        // With no named record to choose, id 5 wins over id 7 although it comes later and is
        // quieter. It receives the key, the name from nameOf() and the group's level of -40.
        QTest::newRow("helpers without names, the application has one: its lowest id")
            << QStringList{"7|org.example.radio.helper||-40", "5|org.example.radio.helper.gpu||-50"}
            << QStringList{"7|org.example.radio.helper||-40|0", "5|org.example.radio|Radio|-40|1"};
        // Even an own process cannot represent an application that would have no name to show; the
        // levels stay as they were.
        QTest::newRow("no name anywhere: nothing is audible")
            << QStringList{"7|org.example.mute.helper||-10", "8|org.example.mute||-10"}
            << QStringList{"7|org.example.mute.helper||-10|0", "8|org.example.mute||-10|0"};
        QTest::newRow("exactly -80 dB is not audible")
            << QStringList{"1|org.example.quiet|Quiet|-80", "2|org.example.loud|Loud|-79.9"}
            << QStringList{"1|org.example.quiet|Quiet|-80|0", "2|org.example.loud|Loud|-79.9|1"};
        // Records 2 and 3 both have the key as their bundle id. Record 2 is taken and raised to
        // the helper's -30, and record 3 loses its flag although it was louder than record 2.
        QTest::newRow("the first own process wins")
            << QStringList{"1|org.example.s.helper|S Helper|-30", "2|org.example.s|S one|-50",
                           "3|org.example.s|S two|-40"}
            << QStringList{"1|org.example.s.helper|S Helper|-30|0", "2|org.example.s|S one|-30|1",
                           "3|org.example.s|S two|-40|0"};
        QTest::newRow("no bundle id: never audible, level kept")
            << QStringList{"1||Anonymous|-10"} << QStringList{"1||Anonymous|-10|0"};
        // The loudest level is taken per key: b rises from -70 to its helper's -50 and is not
        // touched by the -20 of a.
        QTest::newRow("two applications stay apart")
            << QStringList{"1|org.example.a|A|-20", "2|org.example.b|B|-70", "3|org.example.b.helper|B Helper|-50"}
            << QStringList{"1|org.example.a|A|-20|1", "2|org.example.b|B|-50|1", "3|org.example.b.helper|B Helper|-50|0"};
    }
    void markRepresentatives()
    {
        QFETCH(QStringList, processes);
        QFETCH(QStringList, expected);
        QStringList result;
        // arg() prints a double with six significant digits, so a level of -79.9 held as a float
        // reads "-79.9" again and matches the table. The records must also come back in the order
        // of the input.
        for (const AudioProcess& process : ApplicationGrouping::markRepresentatives(records(processes), &nameOf))
            result << QString("%1|%2|%3|%4|%5")
                          .arg(process.objectId)
                          .arg(process.bundleId, process.name)
                          .arg(double(process.levelDb))
                          .arg(process.audible ? 1 : 0);
        QCOMPARE(result, expected);
    }
};

QTEST_GUILESS_MAIN(ApplicationGroupingTest)
#include "tst_applicationgrouping.moc"
