// The per-application level meter on the simulated hardware: what it builds, what a change of the set
// touches, how each failure ends, and the levels its callback keeps.
#include "capture/AudioLevelMeter.h"
#include "capture/MeterLevels.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

namespace {

QStringList gLog;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Takes no lock: the test that installs this handler calls the meter from its own thread.
    gLog << message;
}

// Simulated hardware with a default output and `count` processes, each with a constant signal.
struct Rig {
    // Declared before the meter, so it is destroyed after it: the meter's destructor still needs
    // the hardware it was given to tear down its taps and aggregate.
    Sim hw;
    QList<quint32> processes;
    AudioLevelMeter meter{&hw};

    // Process i plays at 0.1 * (i + 1), so the default four read 0.1, 0.2, 0.3 and 0.4 and a level
    // tells which process it came from.
    explicit Rig(int count = 4)
    {
        hw.setDefaultOutputDevice(hw.addDevice(Sim::DeviceSpec::output("speakers", "Speakers")));
        for (int i = 0; i < count; ++i) {
            processes << hw.addProcess(2000 + i, QString("org.example.app%1").arg(i));
            // The signal is keyed by the id that addProcess returned, not by the pid 2000 + i.
            hw.setSignal(QString("process:%1").arg(processes.last()), Sim::Signal{0, 0.1f * float(i + 1)});
        }
    }

    // 0 when no aggregate is live.
    AudioObjectId aggregate() const { return hw.liveAggregates().value(0); }
    // The processes of the aggregate's taps, in its order.
    QList<quint32> aggregateOrder() const
    {
        // The aggregate's description names its taps by UID alone, so each UID is looked up among
        // the live taps and that tap's one process is taken. A UID without a live tap adds
        // nothing, which leaves the list short and fails the comparison in the caller.
        QList<quint32> order;
        const AudioAggregateDescription description = hw.aggregateDescription(aggregate());
        for (const AudioAggregateDescription::Tap& tap : description.taps) {
            for (AudioObjectId id : hw.liveTaps()) {
                QString uid;
                // hw is const inside this const method; the cast lets read be called on it as on a
                // non-const object. uid is fresh for each tap, so a value read from the previous
                // one cannot match by mistake.
                const_cast<Sim&>(hw).read(id, {AudioProperty::TapUid}, &uid);
                if (uid == tap.uid)
                    order << hw.tapDescription(id).processes.value(0);
            }
        }
        return order;
    }
    // Counts the trace entries equal to the whole name, since the start or the last clearTrace().
    int calls(const QString& name) const { return int(hw.trace().count(name)); }
};

// 0.1 gives -20 dB and 0.2 about -13.98 dB. Zero would give minus infinity, so the tests for
// silence compare with the meter's floor of -120 instead.
float dbOf(float linear)
{
    return 20.0f * std::log10(linear);
}

} // namespace

class AudioLevelMeterTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a switch inherited from the shell or set by an
    // earlier test does not reach the next meter.
    void init() { qunsetenv("SONARGLOW_METER_DEBUG"); }

    void keepsTheFirst40BeforeSorting()
    {
        Rig rig(50);
        QList<quint32> descending = rig.processes;
        std::reverse(descending.begin(), descending.end());
        // Requested in reverse, the first 40 are the processes with indices 49 down to 10. Which
        // ones are kept thus depends on the order of the request, while the aggregate lists the
        // kept ones sorted by id.
        rig.meter.setProcesses(descending);
        QCOMPARE(rig.hw.liveTaps().size(), 40);
        QList<quint32> expected = descending.mid(0, 40);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(rig.aggregateOrder(), expected);
    }

    void tapsAndAggregateAsDescribed()
    {
        Rig rig(2);
        rig.meter.setProcesses(rig.processes);
        for (AudioObjectId tap : rig.hw.liveTaps()) {
            const AudioTapDescription description = rig.hw.tapDescription(tap);
            QCOMPARE(description.kind, AudioTapDescription::Kind::ProcessesMixdown);
            QCOMPARE(description.processes.size(), 1);
            QCOMPARE(description.name, QString("sonarglow Meter %1").arg(description.processes.first()));
            QVERIFY(!description.uuid.isNull());
            QVERIFY(description.isPrivate);
            QCOMPARE(description.muteBehaviour, AudioTapDescription::MuteBehaviour::Unmuted);
        }
        const AudioAggregateDescription aggregate = rig.hw.aggregateDescription(rig.aggregate());
        QVERIFY(aggregate.uid.startsWith("com.quarrytone.sonarglow.meter."));
        // The prefix checked above is 31 characters long; what follows it must parse as a UUID.
        QVERIFY(!QUuid::fromString(aggregate.uid.mid(31)).isNull());
        QCOMPARE(aggregate.name, QString("sonarglow Meter"));
        QVERIFY(aggregate.isPrivate);
        QVERIFY(!aggregate.stacked);
        QVERIFY(aggregate.subdevices.isEmpty());
        QCOMPARE(aggregate.taps.size(), 2);
        QVERIFY(!aggregate.taps[0].driftCompensation && !aggregate.taps[1].driftCompensation);
        QCOMPARE(rig.hw.bufferFrameSize(rig.aggregate()), 4096u);
        QCOMPARE(rig.hw.startedIoProcs(), 1);
    }

    void theSameSetCallsNothing()
    {
        Rig rig(3);
        rig.meter.setProcesses(rig.processes);
        rig.hw.clearTrace();
        // The same three processes in another order: the comparison must ignore order, and a match
        // must not even read a property, as the whole trace has to stay empty.
        rig.meter.setProcesses({rig.processes[2], rig.processes[0], rig.processes[1]});
        QCOMPARE(rig.hw.trace(), QStringList{});
    }

    void aChangeTouchesOnlyTheDifference()
    {
        Rig rig(4);
        const QList<quint32>& p = rig.processes;
        rig.meter.setProcesses({p[0], p[1], p[2]});
        // One cycle is enough, because a level rises to the signal at once and only falls
        // gradually.
        rig.hw.runCycles(1);
        QVERIFY(std::abs(rig.meter.levelDb(p[0]) - dbOf(0.1f)) < 0.01f);
        QVERIFY(std::abs(rig.meter.levelDb(p[1]) - dbOf(0.2f)) < 0.01f);
        const QList<AudioObjectId> before = rig.hw.liveTaps();

        rig.hw.clearTrace();
        // p[2] leaves and p[3] joins. The taps of p[0] and p[1] must survive, while the aggregate
        // is replaced as a whole and started again.
        rig.meter.setProcesses({p[0], p[1], p[3]});
        QCOMPARE(rig.calls("destroyTap"), 1);
        QCOMPARE(rig.calls("createTap"), 1);
        QCOMPARE(rig.calls("destroyAggregateDevice"), 1);
        QCOMPARE(rig.calls("createAggregateDevice"), 1);
        QCOMPARE(rig.calls("startDevice"), 1);
        const QList<AudioObjectId> after = rig.hw.liveTaps();
        // Relies on liveTaps() listing the taps in the order of the request: entries 0 and 1
        // belong to the processes that stay, entry 2 to p[2].
        QVERIFY(after.contains(before[0]) && after.contains(before[1]) && !after.contains(before[2]));
        // Levels carried across the rebuild; the newcomer starts at nothing.
        QVERIFY(std::abs(rig.meter.levelDb(p[0]) - dbOf(0.1f)) < 0.01f);
        QVERIFY(std::abs(rig.meter.levelDb(p[1]) - dbOf(0.2f)) < 0.01f);
        // Both read -120 for different reasons: p[3] has a tap but no callback has run since the
        // rebuild, and p[2] is no longer metered.
        QCOMPARE(rig.meter.levelDb(p[3]), -120.0f);
        QCOMPARE(rig.meter.levelDb(p[2]), -120.0f);
        rig.hw.runCycles(1);
        QVERIFY(std::abs(rig.meter.levelDb(p[3]) - dbOf(0.4f)) < 0.01f);
        QVERIFY(rig.meter.isAudible(p[3]));
        QVERIFY(!rig.meter.isAudible(p[2]));
    }

    void failures_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("metered"); // of three processes
        QTest::addColumn<bool>("retriedWithTheSameSet");
        // Losing one tap costs only its process; the other two still get an aggregate. The later
        // failures concern something all three share, so they leave nothing metered.
        QTest::newRow("one tap") << int(Sim::Call::CreateTap) << 2 << false;
        QTest::newRow("aggregate") << int(Sim::Call::CreateAggregateDevice) << 0 << true;
        QTest::newRow("IO procedure") << int(Sim::Call::CreateIoProc) << 0 << true;
        QTest::newRow("start") << int(Sim::Call::StartDevice) << 0 << true;
    }
    void failures()
    {
        QFETCH(int, call);
        QFETCH(int, metered);
        QFETCH(bool, retriedWithTheSameSet);
        Rig rig(3);
        // The failure is used up by the first request. The rows that expect 3 after the second
        // request depend on that.
        rig.hw.failCall(Sim::Call(call), kAudioFailed, 1);
        rig.meter.setProcesses(rig.processes);
        rig.hw.runCycles(1);
        // The signals 0.1 to 0.3 all lie far above the audible limit, so the audible processes are
        // exactly the metered ones.
        int audible = 0;
        for (quint32 process : rig.processes)
            audible += rig.meter.isAudible(process) ? 1 : 0;
        QCOMPARE(audible, metered);
        // Taps created before the failing step have to be destroyed again, not only the aggregate.
        if (metered == 0)
            QVERIFY(rig.hw.isEmpty());
        // A failed rebuild leaves no last request, so the same set is tried again; a process left out
        // after a successful one waits for a set that differs.
        rig.meter.setProcesses(rig.processes);
        rig.hw.runCycles(1);
        audible = 0;
        for (quint32 process : rig.processes)
            audible += rig.meter.isAudible(process) ? 1 : 0;
        QCOMPARE(audible, retriedWithTheSameSet ? 3 : metered);
    }

    void aTapWithoutUidIsLeftOut()
    {
        Rig rig(2);
        // Object 0 makes the failure apply to both taps, as the two destroyTap calls below
        // confirm.
        rig.hw.failProperty(0, AudioProperty::TapUid, kAudioFailed);
        rig.meter.setProcesses(rig.processes);
        QVERIFY(rig.hw.isEmpty()); // each tap destroyed again, so no aggregate either
        QCOMPARE(rig.calls("destroyTap"), 2);
    }

    void stopEmptiesTheInventory()
    {
        Rig rig(3);
        rig.meter.setProcesses(rig.processes);
        rig.hw.runCycles(1);
        rig.meter.stop();
        // The speakers and the processes are still there; isEmpty() does not count them.
        QVERIFY(rig.hw.isEmpty());
        QCOMPARE(rig.meter.levelDb(rig.processes[0]), -120.0f);
        rig.hw.clearTrace();
        rig.meter.setProcesses(rig.processes); // disabled: a refresh still queued does nothing
        QCOMPARE(rig.hw.trace(), QStringList{});
        rig.meter.setEnabled(true);
        // This is the set from before the stop. That it builds three taps again shows that stop()
        // also forgets the last request.
        rig.meter.setProcesses(rig.processes);
        QCOMPARE(rig.hw.liveTaps().size(), 3);
        // An empty set tears everything down while the meter stays enabled.
        rig.meter.setProcesses({});
        QVERIFY(rig.hw.isEmpty());
    }

    // One application plays, ends, a refresh finds nothing playing, then another one plays: the empty set
    // of the refresh is compared with the one the tear-down left, which must not read either list.
    void oneApplicationThenAnother()
    {
        Rig rig(2);
        const QList<quint32>& p = rig.processes;
        rig.meter.setProcesses({p[0]});
        QCOMPARE(rig.hw.liveTaps().size(), 1);
        rig.meter.setProcesses({});
        QVERIFY(rig.hw.isEmpty());
        rig.hw.clearTrace();
        rig.meter.setProcesses({});
        QCOMPARE(rig.hw.trace(), QStringList{});
        // After the empty requests, a set of one must count as a change and build a tap for the
        // new process alone.
        rig.meter.setProcesses({p[1]});
        QCOMPARE(rig.aggregateOrder(), QList<quint32>{p[1]});
        rig.hw.runCycles(1);
        QVERIFY(rig.meter.isAudible(p[1]));
        rig.meter.stop();
        QVERIFY(rig.hw.isEmpty());
    }

    void destructionTearsDown()
    {
        Sim hw;
        hw.setDefaultOutputDevice(hw.addDevice(Sim::DeviceSpec::output("speakers", "Speakers")));
        const quint32 process = hw.addProcess(3000, "org.example.player");
        {
            // The inner block ends the meter's life while hw still exists, and stop() is not
            // called, so the tear-down checked below is the destructor's own.
            AudioLevelMeter meter(&hw);
            meter.setProcesses({process});
            QVERIFY(!hw.isEmpty());
        }
        QVERIFY(hw.isEmpty());
    }

    void levelsInDecibels()
    {
        Rig rig(3);
        // These replace the signals set by Rig: 2e-4 is about -74 dB, 5e-5 about -86 dB, and 1e-6
        // exactly the floor of -120 dB.
        rig.hw.setSignal(QString("process:%1").arg(rig.processes[0]), Sim::Signal{0, 2e-4f});
        rig.hw.setSignal(QString("process:%1").arg(rig.processes[1]), Sim::Signal{0, 5e-5f});
        rig.hw.setSignal(QString("process:%1").arg(rig.processes[2]), Sim::Signal{0, 1e-6f});
        rig.meter.setProcesses(rig.processes);
        rig.hw.runCycles(1);
        QVERIFY(std::abs(rig.meter.levelDb(rig.processes[0]) - dbOf(2e-4f)) < 0.01f);
        QVERIFY(rig.meter.isAudible(rig.processes[0]));
        QVERIFY(std::abs(rig.meter.levelDb(rig.processes[1]) - dbOf(5e-5f)) < 0.01f);
        QVERIFY(!rig.meter.isAudible(rig.processes[1])); // below -80 dB
        QCOMPARE(rig.meter.levelDb(rig.processes[2]), -120.0f); // at most 1e-6
        QVERIFY(!rig.meter.isAudible(rig.processes[2]));
        // An id that was never metered reads like silence, so callers need not check first.
        QCOMPARE(rig.meter.levelDb(424242), -120.0f);
        QVERIFY(!rig.meter.isAudible(424242));
    }

    void aPausedProcessFallsSlowly()
    {
        Rig rig(1);
        rig.meter.setProcesses(rig.processes);
        rig.hw.runCycles(1);
        rig.hw.setProcessRunningOutput(rig.processes[0], false);
        rig.hw.runCycles(10);
        // Each cycle without output multiplies the level by 0.96: after ten, 0.1 has become about
        // 0.0665, or -23.5 dB.
        QVERIFY(std::abs(rig.meter.levelDb(rig.processes[0]) - dbOf(0.1f * std::pow(0.96f, 10.0f))) < 0.01f);
    }

    void callback_data()
    {
        QTest::addColumn<float>("previous");
        QTest::addColumn<QList<float>>("samples"); // empty with `bytes` 0: a null buffer
        QTest::addColumn<int>("bytes");            // -1: all of the samples
        QTest::addColumn<float>("level");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("rises at once") << 0.1f << QList<float>{0.5f, -0.5f, 0.5f, -0.5f} << -1 << 0.5f;
        QTest::newRow("falls by 0.96") << 0.5f << QList<float>{0.1f, 0.1f} << -1 << 0.48f;
        // The level is the root mean square over the samples of both channels together: (0.36 +
        // 0.64) / 2 = 0.5, whose root is about 0.707.
        QTest::newRow("both channels") << 0.0f << QList<float>{0.6f, 0.8f} << -1 << std::sqrt(0.5f);
        QTest::newRow("null buffer") << 0.5f << QList<float>{} << 0 << 0.48f;
        // Three bytes hold no whole float, so the 0.9 must not be read; the level falls as if the
        // buffer were null.
        QTest::newRow("under 4 bytes") << 0.5f << QList<float>{0.9f} << 3 << 0.48f;
        QTest::newRow("zeros") << 0.0f << QList<float>{0, 0, 0, 0} << -1 << 0.0f;
        QTest::newRow("not a number") << 0.5f << QList<float>{nan, 0.5f} << -1 << 0.48f;
        // One bad sample discards the whole buffer: leaving out just that sample would let the 0.5
        // raise the level above 0.
        QTest::newRow("infinite") << 0.0f << QList<float>{inf, 0.5f} << -1 << 0.0f;
    }
    void callback()
    {
        QFETCH(float, previous);
        QFETCH(QList<float>, samples);
        QFETCH(int, bytes);
        QFETCH(float, level);
        std::atomic<float> levels[AudioLevelMeter::kSlots];
        for (std::atomic<float>& slot : levels)
            slot = previous;
        // Two interleaved channels; the size is in bytes, four for each float.
        AudioBuffer buffer{2, quint32(bytes < 0 ? samples.size() * 4 : bytes),
                           samples.isEmpty() ? nullptr : samples.data()};
        updateMeterLevels(AudioBufferList{1, &buffer}, levels, AudioLevelMeter::kSlots);
        QVERIFY2(std::abs(levels[0].load() - level) < 1e-6f, qPrintable(QString::number(levels[0].load())));
        // A slot without a buffer drops straight to 0 instead of falling by 0.96.
        for (int i = 1; i < AudioLevelMeter::kSlots; ++i)
            QCOMPARE(levels[i].load(), 0.0f); // no buffer for these slots
    }

    void callbackWithNoBuffersOrMoreThanTheSlots()
    {
        std::atomic<float> levels[AudioLevelMeter::kSlots];
        for (std::atomic<float>& slot : levels)
            slot = 0.5f;
        updateMeterLevels(AudioBufferList{0, nullptr}, levels, AudioLevelMeter::kSlots);
        for (std::atomic<float>& slot : levels)
            QCOMPARE(slot.load(), 0.0f);

        std::vector<float> samples(8, 0.25f);
        // Eight floats make the 32 bytes, and all buffers share them. The five buffers beyond the
        // slots must be ignored, or the callback would write past the end of levels.
        std::vector<AudioBuffer> buffers(AudioLevelMeter::kSlots + 5, AudioBuffer{2, 32, samples.data()});
        updateMeterLevels(AudioBufferList{quint32(buffers.size()), buffers.data()}, levels, AudioLevelMeter::kSlots);
        for (std::atomic<float>& slot : levels)
            QCOMPARE(slot.load(), 0.25f);
    }

    void debugLinesOnlyWithTheSwitch()
    {
        const QtMessageHandler previous = qInstallMessageHandler(&captureLog);
        gLog.clear();
        {
            Rig rig(2);
            rig.meter.setProcesses(rig.processes);
        }
        QCOMPARE(gLog, QStringList{});
        qputenv("SONARGLOW_METER_DEBUG", "1");
        {
            Rig rig(2);
            rig.meter.setProcesses(rig.processes);
        }
        qInstallMessageHandler(previous);
        // The Rig has already been destroyed here, so a single line also means that the tear-down
        // logs nothing.
        QCOMPARE(gLog.size(), 1);
        // Two taps added, none removed, two held; the times vary from run to run, so only their
        // digits are matched.
        QVERIFY2(QRegularExpression("^sonarglow: meter rebuilt in \\d+ ms \\(\\+2 stream\\(s\\), -0, holding 2\\) "
                                    "\\[destroy \\d+, streams \\d+, create \\d+, start \\d+\\]$")
                     .match(gLog.value(0))
                     .hasMatch(),
                 qPrintable(gLog.value(0)));
    }
};

QTEST_GUILESS_MAIN(AudioLevelMeterTest)
#include "tst_audiolevelmeter.moc"
