// The persisted preferences: defaults of an empty store, change-only scalar setters, the tuning blocks'
// exact keys, the reset, and the two welcome preferences that reach the file at once.
#include "app/Settings.h"

#include "support/LoggedLines.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace sonarglow;

namespace {

// Both names must match the store that Settings opens. Settings is handed only the application
// name, so the organisation here has to agree with the one it uses itself.
const QString kOrganisation = QStringLiteral("Quarrytone");
const QString kApplication = QStringLiteral("sonarglow");

// A scalar preference: how to read and change it through Settings, and its key and default.
struct Scalar
{
    // Also the tag of the data row, so a failure names the preference.
    const char* key;
    QVariant defaultValue;
    // Must differ from defaultValue, or the change step of settersStoreOnlyOnChange() would change
    // nothing.
    QVariant otherValue;
    // Values travel as QVariant so that one test body serves both the boolean and the text
    // preferences.
    std::function<QVariant(const Settings&)> get;
    std::function<void(Settings&, const QVariant&)> set;   // empty: the key is only read
    // Written with SIGNAL(), whose text form is what QSignalSpy's string constructor expects.
    const char* signal;                                     // nullptr: the setter emits nothing
};

// The table is built on the first call and shared afterwards, so a row index chosen in a _data
// function means the same entry in the test. Two rows have no setter: power/halfRateOnBattery, and
// app/welcomeShown, whose setter takes no value and has a test of its own.
const QList<Scalar>& scalars()
{
    static const QList<Scalar> table = {
        {"appearance/gradient", QStringLiteral("signature"), QStringLiteral("ember"),
         [](const Settings& s) { return QVariant(s.gradientId()); },
         [](Settings& s, const QVariant& v) { s.setGradientId(v.toString()); }, SIGNAL(gradientIdChanged(QString))},
        {"appearance/visualiser", QStringLiteral("bars"), QStringLiteral("ring"),
         [](const Settings& s) { return QVariant(s.vizStyle()); },
         [](Settings& s, const QVariant& v) { s.setVizStyle(v.toString()); }, SIGNAL(vizStyleChanged(QString))},
        {"appearance/compact", false, true, [](const Settings& s) { return QVariant(s.compact()); },
         [](Settings& s, const QVariant& v) { s.setCompact(v.toBool()); }, SIGNAL(compactChanged(bool))},
        {"audio/inputEnabled", true, false, [](const Settings& s) { return QVariant(s.inputEnabled()); },
         [](Settings& s, const QVariant& v) { s.setInputEnabled(v.toBool()); }, nullptr},
        {"audio/sourceDeviceUid", QString(), QStringLiteral("alsa_output.usb-desk.analog-stereo"),
         [](const Settings& s) { return QVariant(s.sourceDeviceUid()); },
         [](Settings& s, const QVariant& v) { s.setSourceDeviceUid(v.toString()); },
         SIGNAL(sourceDeviceUidChanged(QString))},
        {"power/halfRateOnBattery", true, false, [](const Settings& s) { return QVariant(s.halfRateOnBattery()); },
         {}, nullptr},
        {"notch/autoHide", true, false, [](const Settings& s) { return QVariant(s.notchAutoHide()); },
         [](Settings& s, const QVariant& v) { s.setNotchAutoHide(v.toBool()); }, SIGNAL(notchAutoHideChanged(bool))},
        {"notch/usePanel", true, false, [](const Settings& s) { return QVariant(s.useNotchPanel()); },
         [](Settings& s, const QVariant& v) { s.setUseNotchPanel(v.toBool()); }, SIGNAL(useNotchPanelChanged(bool))},
        {"app/welcomeShown", false, true, [](const Settings& s) { return QVariant(s.welcomeShown()); }, {}, nullptr},
        {"app/welcomeAtStartup", true, false, [](const Settings& s) { return QVariant(s.welcomeAtStartup()); },
         [](Settings& s, const QVariant& v) { s.setWelcomeAtStartup(v.toBool()); },
         SIGNAL(welcomeAtStartupChanged(bool))},
    };
    return table;
}

// A new signal of Settings has to be added here, or AllSignals will not notice it. The names are
// resolved at run time: a misspelt one compiles, but its spy stays at 0.
const char* const kAllSignals[] = {
    SIGNAL(welcomeAtStartupChanged(bool)), SIGNAL(gradientIdChanged(QString)), SIGNAL(visualiserParametersChanged()),
    SIGNAL(vizStyleChanged(QString)),      SIGNAL(compactChanged(bool)),       SIGNAL(sourceDeviceUidChanged(QString)),
    SIGNAL(notchAutoHideChanged(bool)),    SIGNAL(useNotchPanelChanged(bool)),
};

// Counts every signal of one Settings object.
class AllSignals
{
public:
    // Counting starts here, so changes made before the construction are not included.
    explicit AllSignals(Settings* settings)
    {
        for (const char* signal : kAllSignals)
            m_spies.push_back(std::make_unique<QSignalSpy>(settings, signal));
    }
    // The sum over all spies shows that nothing else fired: a total of 1 beside a count of 1 on
    // the expected signal leaves no room for another.
    int total() const
    {
        int count = 0;
        for (const auto& spy : m_spies)
            count += spy->count();
        return count;
    }

private:
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied or moved when the
    // vector grows.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// Keys of the store under a group, as full keys ("ridge/rows").
QStringList keysUnder(const QString& group)
{
    // QSettings objects of one process that name the same store share its contents in memory, so
    // this sees what Settings has written even before it reaches the file.
    QSettings store(kOrganisation, kApplication);
    store.beginGroup(group);
    QStringList keys;
    // Inside a group allKeys() gives names relative to it, so the group is put back: "rows" under
    // "ridge" becomes "ridge/rows".
    for (const QString& key : store.allKeys())
        keys << group + QLatin1Char('/') + key;
    keys.sort();
    return keys;
}

// Takes a copy and so accepts temporaries and const lists. Key lists are compared sorted because
// the order of allKeys() is not that of the lists written in the tests.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The tests look at one store from three sides: through Settings, through a second QSettings that
// shares its memory, and as the bytes on disk. Which side a check uses matters, since only the
// last shows that a write has really reached the file.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Holds the store for the whole run and is removed with the test object.
    QTemporaryDir folder;

    // The path QSettings derives on Unix from a base folder and the two names:
    // Quarrytone/sonarglow.conf below the folder.
    QString storeFile() const
    {
        return folder.filePath(kOrganisation + QLatin1Char('/') + kApplication + QStringLiteral(".conf"));
    }

    // The file as it is on disk now, without going through the process's shared settings cache.
    QByteArray fileOnDisk() const
    {
        QFile file(storeFile());
        // A missing file reads as empty, so a check that some text is absent also passes when
        // there is no file.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // Whether the store holds writes the file has not seen: with the file removed beforehand, a sync only
    // brings it back when something was written since.
    bool writesPending() const
    {
        // The sync writes out what is pending, so the call changes what it measures: once it has
        // returned true the file exists, and it must be removed again before the next question.
        // After false the file is still absent and the next call needs no removal.
        QSettings(kOrganisation, kApplication).sync();
        return QFile::exists(storeFile());
    }

private slots:
    void initTestCase()
    {
        // Before the first QSettings of this process: the store lives in a folder of its own.
        QVERIFY(folder.isValid());
        // setPath() affects only QSettings objects created afterwards.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    }

    void init()
    {
        // Runs before each test and each data row, so no value carries over. The clear empties the
        // memory shared by the process's QSettings objects, and the sync brings the file in line
        // for the tests that read it directly.
        QSettings store(kOrganisation, kApplication);
        store.clear();
        store.sync();
    }

    void emptyStoreGivesDefaults_data()
    {
        // The column carries an index into scalars(), so the test data need not hold a Scalar with
        // its functions.
        QTest::addColumn<int>("row");
        for (int i = 0; i < scalars().size(); ++i)
            QTest::newRow(scalars()[i].key) << i;
    }

    void emptyStoreGivesDefaults()
    {
        QFETCH(int, row);
        const Scalar& scalar = scalars()[row];
        // Created after init() has emptied the store, so whatever it returns is its own fallback.
        Settings settings(nullptr, kApplication);
        QCOMPARE(scalar.get(settings), scalar.defaultValue);
    }

    void emptyStoreGivesBlockDefaults()
    {
        Settings settings(nullptr, kApplication);
        QCOMPARE(settings.strands(), RenderStyle::Strands{});
        QCOMPARE(settings.ridge(), RenderStyle::Ridge{});
        QCOMPARE(settings.lines(), RenderStyle::Lines{});
        QCOMPARE(settings.mirror(), RenderStyle::Mirror{});
        QCOMPARE(settings.ring(), RenderStyle::Ring{});

        // The glow falls back to exactly what the caller passes, not to the block defaults.
        RenderStyle::Bloom callers;
        // Three fields are moved off the block defaults (false, 2.4 and 0.93), so an
        // implementation that returned a default Bloom would fail the comparison.
        callers.enabled = true;
        callers.intensity = 1.7;
        callers.rayDecay = 0.5;
        QCOMPARE(settings.bloom(QStringLiteral("ring"), callers), callers);
        QCOMPARE(settings.bloom(QStringLiteral("bars"), RenderStyle::Bloom{}), RenderStyle::Bloom{});
    }

    // Other tests compare with default-constructed blocks and would silently follow a changed
    // default. The literals here are what catches one.
    void blockDefaultsAreTheDocumentedOnes()
    {
        const RenderStyle style;
        QCOMPARE(style.barCount, 28);
        QCOMPARE(style.barWidth, 2.0);
        QCOMPARE(style.gap, 1.0);
        QCOMPARE(style.padLeft, 4.0);
        QCOMPARE(style.padRight, 4.0);
        QCOMPARE(style.padTop, 3.0);
        QCOMPARE(style.padBottom, 3.5);
        QCOMPARE(style.peakRadius, 1.0);
        QCOMPARE(style.peakGap, 1.5);
        QCOMPARE(style.minBarHeight, 2.0);
        // An invalid colour means that none has been set.
        QVERIFY(!style.topColour.isValid() && !style.bottomColour.isValid() && !style.peakColour.isValid());
        QVERIFY(!style.shadowColour.isValid());
        QCOMPARE(style.gradientMode, 0);
        QCOMPARE(style.shadow, true);
        QCOMPARE(style.idleOpacity, 0.35);
        QCOMPARE(style.strands.count, 64);
        QCOMPARE(style.strands.pointsPerStrand, 200);
        QCOMPARE(style.strands.tiltDegrees, 60.4);
        QCOMPARE(style.ridge.rows, 64);
        QCOMPARE(style.ridge.antialias, true);
        QCOMPARE(style.ridge.lineWidthPt, 0.58);
        QCOMPARE(style.lines.count, 48);
        QCOMPARE(style.lines.release, 0.3);
        QCOMPARE(style.mirror.verticalInset, 0.12);
        QCOMPARE(style.mirror.damping, 0.88);
        QCOMPARE(style.ring.segments, 180);
        QCOMPARE(style.ring.constantOffset, 0.035);
        QCOMPARE(style.bloom.enabled, false);
        QCOMPARE(style.bloom.intensity, 2.4);
        QCOMPARE(style.bloom.rayDecay, 0.93);
    }

    void settersStoreOnlyOnChange_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < scalars().size(); ++i) {
            // Rows without a setter have nothing to test here and would call an empty function.
            if (scalars()[i].set)
                QTest::newRow(scalars()[i].key) << i;
        }
    }

    // The four steps build on each other: each starts from the value and the file state the
    // previous one left, so they cannot be reordered.
    void settersStoreOnlyOnChange()
    {
        QFETCH(int, row);
        const Scalar& scalar = scalars()[row];
        const QString key = QLatin1String(scalar.key);
        Settings settings(nullptr, kApplication);
        // Watches the row's own signal as well, so its total includes what spy counts below.
        AllSignals all(&settings);
        std::unique_ptr<QSignalSpy> spy;
        if (scalar.signal)
            spy = std::make_unique<QSignalSpy>(&settings, scalar.signal);

        // The default on an empty store: nothing stored, nothing emitted.
        QFile::remove(storeFile());
        scalar.set(settings, scalar.defaultValue);
        // The key must be absent, not merely equal to the default: a stored default would read
        // back the same.
        QVERIFY(!QSettings(kOrganisation, kApplication).contains(key));
        QVERIFY(!writesPending());
        QCOMPARE(all.total(), 0);

        // A change: stored, and one signal carrying the new value (or none for the silent setter).
        scalar.set(settings, scalar.otherValue);
        QCOMPARE(QSettings(kOrganisation, kApplication).value(key), scalar.otherValue);
        QCOMPARE(scalar.get(settings), scalar.otherValue);
        // The file has been gone since the first step, whose own check did not bring it back, so
        // its return here is due to this change.
        QVERIFY(writesPending());
        QCOMPARE(all.total(), scalar.signal ? 1 : 0);
        // For a row with a signal, spy names the one that made up the total and gives access to
        // its argument.
        if (spy) {
            QCOMPARE(spy->count(), 1);
            QCOMPARE(spy->at(0).at(0), scalar.otherValue);
        }

        // The same value again: nothing written, nothing emitted.
        QFile::remove(storeFile());
        scalar.set(settings, scalar.otherValue);
        // With the file removed just before, its continued absence shows that the repeated value
        // caused no write.
        QVERIFY(!writesPending());
        QCOMPARE(all.total(), scalar.signal ? 1 : 0);
        // The sync inside writesPending() met a missing file and dropped the value from the shared
        // store. Without this line the store would read as the default, and the next step would no
        // longer be a change.
        QSettings(kOrganisation, kApplication).setValue(key, scalar.otherValue);   // the file went: put it back

        // Back to the default: a change again, stored explicitly.
        scalar.set(settings, scalar.defaultValue);
        // Returning to the default keeps the key with its value instead of removing it, unlike the
        // first step, where the store had never held one.
        QCOMPARE(QSettings(kOrganisation, kApplication).value(key), scalar.defaultValue);
        QCOMPARE(all.total(), scalar.signal ? 2 : 0);
    }

    void welcomeShownAlwaysStoresAndNeverEmits()
    {
        Settings settings(nullptr, kApplication);
        AllSignals all(&settings);
        settings.setWelcomeShown();
        QVERIFY(settings.welcomeShown());
        // The file is in INI form with "app" as a section heading, so the text to look for is the
        // key without its group.
        QVERIFY(fileOnDisk().contains("welcomeShown=true"));

        // A second call stores again even though the value is unchanged: remove the key from the file
        // behind its back and it comes back.
        QSettings other(kOrganisation, kApplication);
        // The removal goes through a second QSettings, and its sync takes the key out of the file
        // too. The check after it makes sure of that, so the key's return can only come from the
        // second setWelcomeShown().
        other.remove(QStringLiteral("app/welcomeShown"));
        other.sync();
        QVERIFY(!fileOnDisk().contains("welcomeShown"));
        settings.setWelcomeShown();
        QVERIFY(fileOnDisk().contains("welcomeShown=true"));
        QCOMPARE(all.total(), 0);
    }

    void welcomeAtStartupReachesTheFileAtOnce()
    {
        Settings settings(nullptr, kApplication);
        QSignalSpy changed(&settings, &Settings::welcomeAtStartupChanged);
        settings.setWelcomeAtStartup(false);
        // Nothing between the setter and this read runs the event loop or syncs the store, so the
        // setter itself must have written the file.
        QVERIFY2(fileOnDisk().contains("welcomeAtStartup=false"), fileOnDisk().constData());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        // True is the default, yet after false it is a change, so it is stored explicitly and
        // announced a second time.
        settings.setWelcomeAtStartup(true);
        QVERIFY(fileOnDisk().contains("welcomeAtStartup=true"));
        QCOMPARE(changed.count(), 2);
    }

    void blockSettersWriteExactlyTheirKeys_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("names");
        // Each list names the persisted fields only. Fields kept out of the store, such as
        // pointsPerStrand here and antialias in ridge, are missing on purpose, and writing one
        // would fail the test.
        QTest::newRow("strands") << QStringLiteral("strands")
                                 << QStringList{"count", "radius", "thicknessPt", "fill", "tiltDegrees", "twists",
                                                "opacity", "audioGain", "spinRate"};
        QTest::newRow("ridge") << QStringLiteral("ridge")
                               << QStringList{"rows", "columnStride", "subdivision", "depth", "amplitude",
                                              "lineWidthPt"};
        QTest::newRow("lines") << QStringLiteral("lines")
                               << QStringList{"count", "widthPt", "verticalInset", "heightResponse", "floorLevel",
                                              "gamma", "attack", "release"};
        QTest::newRow("mirror") << QStringLiteral("mirror")
                                << QStringList{"count", "widthPt", "verticalInset", "minHalfPt", "stiffness",
                                               "damping"};
        QTest::newRow("ring") << QStringLiteral("ring")
                              << QStringList{"segments", "baseRadius", "reach", "lineWidthPt", "layerOpacity",
                                             "fillOpacity", "separation", "constantOffset", "margin", "stiffness",
                                             "damping"};
        // The glow is stored per look, so its group has two levels and a full key reads
        // "bloom/ring/enabled".
        QTest::newRow("bloom/ring") << QStringLiteral("bloom/ring")
                                    << QStringList{"enabled", "threshold", "knee", "intensity", "radius",
                                                   "dispersion", "radialBlur", "rayLength", "rayDecay"};
    }

    void blockSettersWriteExactlyTheirKeys()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, names);
        Settings settings(nullptr, kApplication);
        QSignalSpy changed(&settings, &Settings::visualiserParametersChanged);
        // Each setter receives a default block, which shows that defaults are written out too. Any
        // group not named here falls through to the glow, so a new block needs a branch of its own
        // as well as a data row.
        const auto write = [&] {
            if (group == QLatin1String("strands"))
                settings.setStrands({});
            else if (group == QLatin1String("ridge"))
                settings.setRidge({});
            else if (group == QLatin1String("lines"))
                settings.setLines({});
            else if (group == QLatin1String("mirror"))
                settings.setMirror({});
            else if (group == QLatin1String("ring"))
                settings.setRing({});
            else
                settings.setBloom(QStringLiteral("ring"), {});
        };

        write();
        QStringList expected;
        for (const QString& name : names)
            expected << group + QLatin1Char('/') + name;
        // The first check covers the block's own group. The second counts the keys of the whole
        // store, so a key written elsewhere shows up: for strands there must be nine in all. This
        // relies on init() having emptied the store.
        QCOMPARE(keysUnder(group), sorted(expected));
        QCOMPARE(QSettings(kOrganisation, kApplication).allKeys().size(), names.size());
        QCOMPARE(changed.count(), 1);

        // An unchanged block is still written in full, and still announced.
        QSettings other(kOrganisation, kApplication);
        // The missing key reads as its default, so a setter that compared values first would see
        // no difference and leave it out. Its return shows that the block is written without such
        // a comparison.
        other.remove(expected.first());
        write();
        QCOMPARE(keysUnder(group), sorted(expected));
        QCOMPARE(changed.count(), 2);
    }

    void blocksRoundTrip()
    {
        Settings settings(nullptr, kApplication);
        RenderStyle::Strands strands;
        strands.count = 12;
        strands.spinRate = -0.25;
        strands.pointsPerStrand = 999;   // not persisted
        settings.setStrands(strands);
        // What comes back is the block that was set, except that pointsPerStrand returns to its
        // default: 999 goes in and 200 comes out.
        RenderStyle::Strands expectedStrands = strands;
        expectedStrands.pointsPerStrand = RenderStyle::Strands{}.pointsPerStrand;
        QCOMPARE(settings.strands(), expectedStrands);

        RenderStyle::Ridge ridge;
        ridge.rows = 33;
        ridge.lineWidthPt = 1.25;
        ridge.antialias = false;         // not persisted, like all the fields below
        ridge.pushInterval = 4;
        ridge.columnOpacity = 0.9;
        ridge.nearWidth = 0.5;
        ridge.baseline = 0.1;
        ridge.horizon = 0.9;
        ridge.skew = -1.0;
        ridge.fadeExponent = 3.0;
        settings.setRidge(ridge);
        // Built from the defaults with only the two persisted changes, so any other ridge field
        // that survived the round trip would break the comparison.
        RenderStyle::Ridge expectedRidge;
        expectedRidge.rows = 33;
        expectedRidge.lineWidthPt = 1.25;
        QCOMPARE(settings.ridge(), expectedRidge);
        // The comparison above would also pass if the field were stored but ignored on reading;
        // this shows that it is not stored at all.
        QVERIFY(!QSettings(kOrganisation, kApplication).contains(QStringLiteral("ridge/antialias")));

        RenderStyle::Lines lines;
        lines.gamma = 2.5;
        settings.setLines(lines);
        // The fields changed in lines, mirror and ring are all persisted, so these blocks must
        // come back equal as a whole.
        QCOMPARE(settings.lines(), lines);
        RenderStyle::Mirror mirror;
        mirror.minHalfPt = 0.75;
        settings.setMirror(mirror);
        QCOMPARE(settings.mirror(), mirror);
        RenderStyle::Ring ring;
        ring.segments = 90;
        ring.margin = 0.3;
        settings.setRing(ring);
        QCOMPARE(settings.ring(), ring);

        RenderStyle::Bloom glow;
        glow.enabled = true;
        glow.radius = 6.5;
        settings.setBloom(QStringLiteral("lines"), glow);
        // The fallback passed is a default glow, so the enabled flag and the radius of 6.5 can
        // only come from the store.
        QCOMPARE(settings.bloom(QStringLiteral("lines"), {}), glow);
        QCOMPARE(QSettings(kOrganisation, kApplication).value(QStringLiteral("bloom/lines/radius")).toDouble(), 6.5);
        // Another look's glow is untouched.
        QCOMPARE(settings.bloom(QStringLiteral("ring"), {}), RenderStyle::Bloom{});
    }

    void resetForgetsTuningAndKeepsPreferences()
    {
        Settings settings(nullptr, kApplication);
        // These five values all differ from their defaults. The change-only setters would
        // otherwise store nothing, and the key list below would come out shorter.
        settings.setVizStyle(QStringLiteral("ridge"));
        settings.setGradientId(QStringLiteral("lagoon"));
        settings.setCompact(true);
        settings.setInputEnabled(false);
        settings.setWelcomeShown();
        RenderStyle::Lines lines;
        lines.count = 7;
        settings.setLines(lines);
        RenderStyle::Ring ring;
        ring.segments = 3;
        settings.setRing(ring);
        // Default blocks still leave their keys in the store, so the reset has keys of all five
        // blocks to remove.
        settings.setStrands({});
        settings.setRidge({});
        settings.setMirror({});
        RenderStyle::Bloom glow;
        glow.enabled = true;
        // One glow for each of the six looks, so a reset that forgot a look would leave keys
        // behind.
        for (const char* look : {"bars", "mirror", "lines", "ring", "strands", "ridge"})
            settings.setBloom(QLatin1String(look), glow);

        // Created after the preparation, whose block setters emit the same signal, so the count
        // covers the reset alone: one signal for everything it removes.
        QSignalSpy changed(&settings, &Settings::visualiserParametersChanged);
        settings.resetVisualiserParameters();
        QCOMPARE(changed.count(), 1);
        // The exact list of keys proves both halves at once: no tuning key is left and none of the
        // five preferences is lost.
        QCOMPARE(sorted(QSettings(kOrganisation, kApplication).allKeys()),
                 sorted({"appearance/visualiser", "appearance/gradient", "appearance/compact", "audio/inputEnabled",
                         "app/welcomeShown"}));
        QCOMPARE(settings.lines(), RenderStyle::Lines{});
        QCOMPARE(settings.ring(), RenderStyle::Ring{});
        QCOMPARE(settings.bloom(QStringLiteral("ring"), glow), glow);
        QCOMPARE(settings.vizStyle(), QStringLiteral("ridge"));
        QCOMPARE(settings.gradientId(), QStringLiteral("lagoon"));
        QCOMPARE(settings.compact(), true);
        QCOMPARE(settings.inputEnabled(), false);
    }

    void storedValuesAreReadAsTheyAre()
    {
        // A hand-edited file: nothing validates or clamps what it holds.
        {
            // The file is written directly, past QSettings. The inner scope closes and so flushes
            // it before Settings opens the store.
            QFile file(storeFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[lines]\ncount=abc\nwidthPt=nan\ngamma=1e8\nattack=-1\n"
                       "[ring]\nsegments=-1\nreach=inf\n"
                       "[appearance]\ngradient=no-such-preset\ncompact=maybe\n");
        }
        Settings settings(nullptr, kApplication);
        // A key that is present but not a number converts to 0. The default of 48 applies only
        // when the key is missing.
        QCOMPARE(settings.lines().count, 0);
        // NaN is not equal even to itself, so an equality comparison could not check this value.
        QVERIFY(std::isnan(settings.lines().widthPt));
        QCOMPARE(settings.lines().gamma, 1e8);
        QCOMPARE(settings.lines().attack, -1.0);
        QCOMPARE(settings.ring().segments, -1);
        QVERIFY(std::isinf(settings.ring().reach));
        QCOMPARE(settings.gradientId(), QStringLiteral("no-such-preset"));
        QCOMPARE(settings.compact(), true);     // any text but "", "0" and "false" converts to true
    }

    // A store that cannot be written keeps the session's changes and says so once, when it is done; a
    // store that can says nothing. A regular file stands where the folder should be: the harness runs as
    // root, which no permission stops.
    void unsavedPreferencesWarnOnceAtStop()
    {
        QTemporaryDir blocked;
        QVERIFY(blocked.isValid());
        QFile file(blocked.filePath(kOrganisation));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // From here on new QSettings objects look below the blocked folder, where a file named
        // like the organisation keeps the directory from being created.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked.path());
        {
            // Declared outside the scope of Settings so that it still listens while Settings is
            // destroyed, which is when the warning is due.
            test::LoggedLines warnings(QtWarningMsg);
            {
                Settings settings(nullptr, kApplication);
                settings.setCompact(true);
                // QSettings writes its changes from the event loop, so handling events here makes
                // it try during the session. That attempt must not be reported yet, which the
                // check for no lines below confirms.
                QCoreApplication::processEvents(); // the store's own write, which fails
                settings.setGradientId(QStringLiteral("ember"));
                // Both values are still readable, the first even after its write has failed: the
                // session works from memory.
                QVERIFY(settings.compact());
                QCOMPARE(settings.gradientId(), QStringLiteral("ember"));
                QCOMPARE(warnings.lines().size(), 0);
            }
            // Two changes and more than one chance to write still give a single line, and it
            // appears only as the scope ends.
            QCOMPARE(warnings.lines().size(), 1);
            const QString line = warnings.lines().first();
            QVERIFY2(line.contains(blocked.filePath(kOrganisation + QLatin1Char('/') + kApplication + ".conf"))
                         && line.contains(QStringLiteral("access error")),
                     qPrintable(line));
        }
        // Back to the normal folder, both for the second half and for the tests that follow. A
        // Settings that already exists would not be affected, so a new one is created below.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        test::LoggedLines warnings(QtWarningMsg);
        {
            Settings settings(nullptr, kApplication);
            settings.setCompact(true);
        }
        QCOMPARE(warnings.lines(), QStringList());
        // No event loop ran in this half, so the value reached the file by the time Settings was
        // destroyed.
        QVERIFY(fileOnDisk().contains("compact=true"));
    }

    void blocksTravelInQueuedSignals()
    {
        // Comes first because fromName() finds only types already registered, and by their full
        // name with the namespace.
        registerRenderStyleMetaTypes();
        QVERIFY(QMetaType::fromName("sonarglow::RenderStyle::Ridge").isValid());
        QVERIFY(QMetaType::fromName("sonarglow::RenderStyle::Bloom").isValid());
        RenderStyle::Ring ring;
        ring.segments = 5;
        // A queued signal stores copies of its arguments by their meta type, much as the QVariant
        // does here; the block must come out equal.
        const QVariant carried = QVariant::fromValue(ring);
        QCOMPARE(carried.value<RenderStyle::Ring>(), ring);
    }
};

// The guiless main provides a QCoreApplication, which is enough for processEvents() and needs no
// display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
