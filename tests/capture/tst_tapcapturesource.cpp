/*
 * Runs the capture source against simulated audio hardware and checks what it builds, reports,
 * measures and releases. Each test makes its own Rig, so no state passes from one to the next. A
 * start leads from a tap to an aggregate over it and then to callbacks that mix each block to mono
 * into the ring, and the tests break that path at one step or another. Changes made on the
 * simulated hardware reach the source through its listeners, and its timers then rebuild the
 * capture or look for a server. For that reason a test first sets failures and expected log lines,
 * then makes the change, and only then lets the event loop run.
 */
#include "capture/TapCaptureSource.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

// Lets callbackMixesEveryLayout_data() use a list of these as the type of a test column.
Q_DECLARE_METATYPE(sonarglow::SimulatedAudioHardware::BufferSpec)

namespace {

const QString kTapOnly = QStringLiteral("the whole mix of Speakers");
const QString kWithOutput = QStringLiteral("the whole mix of Speakers (clocked by the output device)");
const QString kNoAggregate = QStringLiteral("could not start the capture of the whole mix of Speakers");
// Logged on each change to the fallback aggregate, also when the tap-only one could not be built
// or started and no 1.5 s were spent waiting.
const char* kFallbackLine = "sonarglow: the capture delivered nothing within 1.5 s; trying again clocked by the output device";

// Simulated hardware with two output devices, the first the default, and a source over it.
struct Rig {
    // Must stay declared before source: members are destroyed in reverse order, so the source goes
    // while the hardware and the clock it points to still exist.
    Sim hw;
    AudioObjectId speakers = 0;
    AudioObjectId headphones = 0;
    std::unique_ptr<TapCaptureSource> source;

    Rig()
    {
        speakers = hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("speakers"), QStringLiteral("Speakers")));
        headphones =
            hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("headphones"), QStringLiteral("Headphones"), 44100));
        hw.setDefaultOutputDevice(speakers);
        // The level of 0.25 is well above silence, so tests that need sound get it without setting
        // a signal of their own.
        hw.setSignal(QString(), Sim::Signal{0, 0.25f});
        source = std::make_unique<TapCaptureSource>(nullptr, &hw, &hw.clock());
    }

    // The id of the first live aggregate, or 0 when there is none, since value() gives a default
    // for a missing index.
    AudioObjectId aggregate() const { return hw.liveAggregates().value(0); }

    // Drains the ring; returns the samples.
    QList<float> drain()
    {
        QList<float> samples(SampleRing::kCapacity);
        // drain() writes into a list of full capacity first, and its return value then cuts the
        // list to the samples really read. An empty ring gives an empty list.
        samples.resize(source->ring()->drain(samples.data(), SampleRing::kCapacity));
        return samples;
    }
};

// Finds a timer of the source by object name, because the tests have no other access to it. The
// result is null if no child has that name, so renaming a timer in the source breaks the tests
// here.
QTimer* timer(QObject& owner, const char* name)
{
    return owner.findChild<QTimer*>(QLatin1String(name));
}

} // namespace

// Tests named with _data fill the rows for the test of the same name, which then runs once per row
// with a fresh Rig. Log lines are announced with ignoreMessage() before the step that causes them;
// an announced line that never comes fails the test, so these calls are checks and not just a way
// to quiet the output.
class TestTapCaptureSource : public QObject {
    Q_OBJECT

private slots:
    // The normal start in full: one tap on the whole mix, one aggregate holding only that tap, one
    // running callback. The counts at the end are the reference for later tests, which expect six
    // listeners again after every successful rebuild.
    void startsWithATapOnlyAggregate()
    {
        Rig rig;
        QSignalSpy format(rig.source.get(), &AudioSource::formatChanged);
        QSignalSpy permission(rig.source.get(), &AudioSource::permissionStateChanged);
        // Epoch 0 and rate 0 mean that there has been no capture yet. The first aggregate brings
        // epoch 1.
        QCOMPARE(rig.source->formatEpoch(), 0u);
        QCOMPARE(rig.source->sampleRate(), 0.0);

        QVERIFY(rig.source->start());
        QVERIFY(rig.source->isRunning());
        QCOMPARE(rig.source->captureDescription(), kTapOnly);
        QCOMPARE(rig.source->formatEpoch(), 1u);
        QCOMPARE(rig.source->sampleRate(), 48000.0);
        QCOMPARE(format.count(), 1);
        QCOMPARE(format.at(0).at(0).toDouble(), 48000.0);
        QCOMPARE(format.at(0).at(1).toUInt(), 1u);
        // A start that works does not settle the permission: it only moves to Probing. A failed
        // tap gives LikelyDenied instead, as failuresAreReported() shows.
        QCOMPARE(permission.count(), 1);
        QCOMPARE(permission.at(0).at(0).toInt(), int(PermissionState::Probing));
        QCOMPARE(rig.source->permissionState(), PermissionState::Probing);

        QCOMPARE(rig.hw.liveTaps().size(), 1);
        const AudioTapDescription tap = rig.hw.tapDescription(rig.hw.liveTaps().first());
        QCOMPARE(tap.kind, AudioTapDescription::Kind::GlobalExcluding);
        QVERIFY(tap.processes.isEmpty());
        QCOMPARE(tap.name, QStringLiteral("sonarglow System Audio"));
        QVERIFY(tap.isPrivate);
        QVERIFY(!tap.uuid.isNull());
        QCOMPARE(tap.muteBehaviour, AudioTapDescription::MuteBehaviour::Unmuted);

        const AudioAggregateDescription aggregate = rig.hw.aggregateDescription(rig.aggregate());
        QCOMPARE(aggregate.name, QStringLiteral("sonarglow Analyzer"));
        QVERIFY(aggregate.uid.startsWith(QStringLiteral("com.quarrytone.sonarglow.agg.")));
        QVERIFY(aggregate.isPrivate);
        QVERIFY(!aggregate.stacked);
        QCOMPARE(aggregate.taps.size(), 1);
        // The empty list is what makes this the tap-only form. The fallback names the output
        // device here and as its master.
        QVERIFY(aggregate.subdevices.isEmpty());
        QCOMPARE(rig.hw.bufferFrameSize(rig.aggregate()), 512u);
        QCOMPARE(rig.hw.startedIoProcs(), 1);

        // System: process list, default output, devices; output rate; aggregate alive; tap format.
        QCOMPARE(rig.hw.liveListeners(), 6);
        QVERIFY(timer(*rig.source, "meterTimer")->isActive());
        QCOMPARE(timer(*rig.source, "meterTimer")->interval(), 15000);
        QVERIFY(!timer(*rig.source, "rebuildTimer")->isActive());
        // A second start while running succeeds without building anything: the count of format
        // signals stays at 1.
        QVERIFY(rig.source->start());
        QCOMPARE(format.count(), 1);
    }

    // The permission column depends on how far the start got. Failing at the tap, or at its uid,
    // reads as LikelyDenied; once the tap is usable and only the aggregate fails, the state is
    // Unknown.
    void failuresAreReported_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("tapsLeft");
        QTest::newRow("tap fails") << 0 << QStringLiteral("could not capture the whole mix of Speakers (-50)")
                                   << int(PermissionState::LikelyDenied) << 0;
        QTest::newRow("no audio server")
            << 1
            << QStringLiteral("no sound server is reachable")
            << int(PermissionState::LikelyDenied) << 0;
        // The one row with a tap left over: it was created before its uid could not be read, and
        // it lives until stop() is called.
        QTest::newRow("tap has no uid") << 2 << QStringLiteral("could not capture the whole mix of Speakers: the sound server gave the capture no id")
                                        << int(PermissionState::LikelyDenied) << 1;
        QTest::newRow("no input channels") << 3 << kNoAggregate << int(PermissionState::Unknown) << 0;
        QTest::newRow("both aggregates fail") << 4 << kNoAggregate << int(PermissionState::Unknown) << 0;
    }

    // Makes one step of the start fail and checks the report as well as the cleanup. Whatever the
    // step, no aggregate, callback or listener may remain and no format may be announced, since a
    // listener of formatChanged would otherwise prepare for a capture that does not run.
    void failuresAreReported()
    {
        QFETCH(int, fault);
        QFETCH(QString, description);
        QFETCH(int, permission);
        QFETCH(int, tapsLeft);
        Rig rig;
        switch (fault) {
        case 0:
            rig.hw.failCall(Sim::Call::CreateTap, -50);
            // The log line and captureDescription() share their text here, so the column serves
            // for both. With no server they differ, as only the log carries the error number.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("sonarglow: ") + description));
            break;
        case 1:
            rig.hw.failCall(Sim::Call::CreateTap, kAudioNoServer);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not start the capture: no sound server is reachable (1001)");
            break;
        case 2:
            // The tap does not exist yet and has no id to name, so the failure is set on object 0.
            rig.hw.failProperty(0, AudioProperty::TapUid, kAudioUnknownProperty);
            break;
        case 3:
            // The aggregate can be created here but its input channels cannot be read, hence no
            // warning about opening a stream. It is given up all the same, and the fallback then
            // fails in the same way.
            rig.hw.failProperty(0, AudioProperty::StreamConfiguration, kAudioUnknownProperty);
            QTest::ignoreMessage(QtInfoMsg, kFallbackLine);
            break;
        case 4:
            // Without a count the failure lasts, so it hits the tap-only aggregate and then the
            // fallback. That is why the same warning is expected twice, with the change to the
            // fallback between them.
            rig.hw.failCall(Sim::Call::CreateAggregateDevice, 77);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (77)");
            QTest::ignoreMessage(QtInfoMsg, kFallbackLine);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (77)");
            break;
        }
        QSignalSpy format(rig.source.get(), &AudioSource::formatChanged);
        QVERIFY(!rig.source->start());
        QVERIFY(!rig.source->isRunning());
        QCOMPARE(rig.source->captureDescription(), description);
        QCOMPARE(int(rig.source->permissionState()), permission);
        QCOMPARE(rig.hw.liveTaps().size(), tapsLeft);
        QVERIFY(rig.hw.liveAggregates().isEmpty());
        QCOMPARE(rig.hw.liveIoProcs(), 0);
        QCOMPARE(rig.hw.liveListeners(), 0);
        QCOMPARE(format.count(), 0);
        // Needed for the row that keeps its tap: stop() has to release what a failed start left,
        // even though the source never ran.
        rig.source->stop();
        QVERIFY(rig.hw.isEmpty());
    }

    // Covers an aggregate that starts without error but never calls back. Only waiting can reveal
    // that, so the source polls for a first callback for 1.5 s and then builds the aggregate again
    // around the output device.
    void fallsBackWhenTheTapOnlyAggregateStaysSilent()
    {
        Rig rig;
        rig.hw.setTapOnlyAggregatesSilent(true);
        // Time is read from the simulated clock that the source was given, the same one that
        // counts its sleeps.
        const qint64 before = rig.hw.clock().elapsedMs();
        QTest::ignoreMessage(QtInfoMsg, kFallbackLine);
        QVERIFY(rig.source->start());
        QCOMPARE(rig.source->captureDescription(), kWithOutput);
        QVERIFY(rig.hw.clock().elapsedMs() - before >= 1500);
        // 1500 ms in steps of 25 ms makes 60 sleeps. Another step or another limit in the source
        // changes this number.
        QCOMPARE(rig.hw.clock().sleeps(), 60); // 25 ms steps
        QCOMPARE(rig.hw.liveAggregates().size(), 1);
        const AudioAggregateDescription aggregate = rig.hw.aggregateDescription(rig.aggregate());
        QCOMPARE(aggregate.subdevices, QStringList{QStringLiteral("speakers")});
        QCOMPARE(aggregate.master, QStringLiteral("speakers"));
        // The silent tap-only aggregate had already taken epoch 1, so the fallback is epoch 2
        // although start() was called once.
        QCOMPARE(rig.source->formatEpoch(), 2u);
    }

    // The wait for a first callback applies only while the source has never had one. The callback
    // count survives stop(), so the second start sees a count above zero and does not sleep.
    void noWaitOnceAnyCallbackArrived()
    {
        Rig rig;
        QVERIFY(rig.source->start());
        QVERIFY(rig.source->callbackCount() > 0);
        rig.source->stop();
        rig.hw.setTapOnlyAggregatesSilent(true);
        const int sleeps = rig.hw.clock().sleeps();
        QVERIFY(rig.source->start());
        QCOMPARE(rig.hw.clock().sleeps(), sleeps);
        // The stated design: the silent tap-only aggregate stays in use.
        QCOMPARE(rig.source->captureDescription(), kTapOnly);
    }

    void aRestartWhoseTapOnlyAggregateFailsTakesTheFallback_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("build fails") << int(Sim::Call::CreateAggregateDevice);
        QTest::newRow("start fails") << int(Sim::Call::StartDevice);
    }

    // On a restart the wait is skipped, so here it is an error that leads to the fallback and not
    // silence. Both steps that can fail, building and starting, must lead there.
    void aRestartWhoseTapOnlyAggregateFailsTakesTheFallback()
    {
        QFETCH(int, call);
        Rig rig;
        QVERIFY(rig.source->start());
        rig.source->stop();
        // The count of 1 limits the failure to the tap-only attempt, and the fallback right after
        // it succeeds.
        rig.hw.failCall(Sim::Call(call), 5, 1);
        if (Sim::Call(call) == Sim::Call::CreateAggregateDevice)
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (5)");
        QTest::ignoreMessage(QtInfoMsg, kFallbackLine);
        QVERIFY(rig.source->start());
        QCOMPARE(rig.source->captureDescription(), kWithOutput);
        QCOMPARE(rig.hw.startedIoProcs(), 1);
        QCOMPARE(rig.hw.liveAggregates().size(), 1);

        // When the fallback fails too, the restart is a failure, not "tap-only aggregate".
        rig.source->stop();
        // Now two failures, one for each attempt, so nothing is left to run on.
        rig.hw.failCall(Sim::Call(call), 5, 2);
        if (Sim::Call(call) == Sim::Call::CreateAggregateDevice)
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (5)");
        QTest::ignoreMessage(QtInfoMsg, kFallbackLine);
        if (Sim::Call(call) == Sim::Call::CreateAggregateDevice)
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (5)");
        QVERIFY(!rig.source->start());
        QCOMPARE(rig.source->captureDescription(), kNoAggregate);
        QCOMPARE(rig.hw.startedIoProcs(), 0);
        // Holds without a call to stop(): a start that fails at the aggregate has already released
        // its tap.
        QVERIFY(rig.hw.isEmpty());
    }

    // Taps that outlived an earlier run are closed at the start, recognised by name alone. The
    // name must begin with the program's name, in upper or lower case; having it further on is not
    // enough, so taps of other programs stay.
    void sweepsLeftoverTapsByNamePrefix()
    {
        Rig rig;
        const QStringList names{QStringLiteral("sonarglow System Audio"), QStringLiteral("SONARGLOW Meter 12"),
                                QStringLiteral("SonarGlow"), QStringLiteral("other sonarglow tap"),
                                QStringLiteral("player")};
        QList<AudioObjectId> taps;
        for (const QString& name : names) {
            AudioTapDescription description = AudioTapDescription::globalExcluding({});
            description.name = name;
            AudioObjectId tap = 0;
            QCOMPARE(rig.hw.createTap(description, &tap), kAudioOk);
            taps.append(tap);
        }
        // One line for each of the first three names, which are the ones that match.
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: closing a capture left over from an earlier run");
        QVERIFY(rig.source->start());
        const QList<AudioObjectId> live = rig.hw.liveTaps();
        // Five taps minus the three closed ones, plus the new tap of the source itself.
        QCOMPARE(live.size(), 3);
        QVERIFY(live.contains(taps[3]));
        QVERIFY(live.contains(taps[4]));
        QVERIFY(!live.contains(taps[0]) && !live.contains(taps[1]) && !live.contains(taps[2]));
    }

    // Each start gives its aggregate a new uid, so a second capture cannot be mistaken for the one
    // before it.
    void aggregateUidsAreFresh()
    {
        Rig rig;
        QVERIFY(rig.source->start());
        const QString first = rig.hw.aggregateDescription(rig.aggregate()).uid;
        rig.source->stop();
        QVERIFY(rig.source->start());
        const QString second = rig.hw.aggregateDescription(rig.aggregate()).uid;
        QVERIFY(first != second);
        // What follows the fixed prefix must parse as a UUID; fromString() gives a null one for
        // any other text.
        QVERIFY(QUuid::fromString(second.mid(QStringLiteral("com.quarrytone.sonarglow.agg.").size())).isNull()
                == false);
    }

    // The order in which a rate is looked for: the aggregate's own, then that of the output
    // device, then 48000. A rate of 0 counts as not known and passes the question on.
    void sampleRateChain_data()
    {
        QTest::addColumn<double>("aggregateRate");
        QTest::addColumn<bool>("deviceReadFails");
        QTest::addColumn<bool>("noDefaultOutput");
        QTest::addColumn<double>("expected");
        QTest::newRow("aggregate's own rate") << 44100.0 << false << false << 44100.0;
        QTest::newRow("aggregate 0, device's rate") << 0.0 << false << false << 96000.0;
        QTest::newRow("aggregate 0, device unreadable") << 0.0 << true << false << 48000.0;
        QTest::newRow("aggregate 0, no output device") << 0.0 << false << true << 48000.0;
    }

    void sampleRateChain()
    {
        QFETCH(double, aggregateRate);
        QFETCH(bool, deviceReadFails);
        QFETCH(bool, noDefaultOutput);
        QFETCH(double, expected);
        Rig rig;
        // 96000 differs from both the aggregate's 44100 and the last resort of 48000, so the
        // result tells which step of the chain supplied it.
        rig.hw.setNominalSampleRate(rig.speakers, 96000);
        rig.hw.setAggregateRate(aggregateRate);
        if (deviceReadFails)
            rig.hw.failProperty(rig.speakers, AudioProperty::NominalSampleRate, kAudioUnknownProperty);
        if (noDefaultOutput)
            rig.hw.setDefaultOutputDevice(0);
        QVERIFY(rig.source->start());
        QCOMPARE(rig.source->sampleRate(), expected);
    }

    // The epoch column is the number after the change, counting the 1 from the first start. An
    // epoch that stays at 1 means that no new capture came about, either because none was needed
    // or because the rebuild failed.
    void rebuildsAfterHardwareChanges_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<uint>("epoch");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("running");
        // The move is 0.5 Hz, from 48000 to 48000.5, and the reported rate stays at 48000.
        QTest::newRow("rate moves under 1 Hz: nothing") << 0 << 1u << 48000.0 << true;
        QTest::newRow("rate change: new epoch") << 1 << 2u << 44100.0 << true;
        QTest::newRow("new default output") << 2 << 2u << 44100.0 << true;
        QTest::newRow("burst of changes: one rebuild") << 3 << 2u << 32000.0 << true;
        QTest::newRow("failed rebuild: lost") << 4 << 1u << 48000.0 << false;
    }

    // Makes a change on the running hardware and waits for the source to settle. Changes are
    // collected by a debounce timer, so the test has to see that timer run out before it can say
    // that a rebuild did or did not happen.
    void rebuildsAfterHardwareChanges()
    {
        QFETCH(int, change);
        QFETCH(uint, epoch);
        QFETCH(double, rate);
        QFETCH(bool, running);
        Rig rig;
        QVERIFY(rig.source->start());
        // Attached after the start, so it misses the signal for epoch 1 and counts rebuilds only.
        // This is why epoch - 1 is expected below.
        QSignalSpy format(rig.source.get(), &AudioSource::formatChanged);
        const AudioObjectId before = rig.aggregate();
        switch (change) {
        case 0:
            rig.hw.setNominalSampleRate(rig.speakers, 48000.5);
            break;
        case 1:
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 44100 Hz)");
            rig.hw.setNominalSampleRate(rig.speakers, 44100);
            break;
        case 2:
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 44100 Hz)");
            rig.hw.setDefaultOutputDevice(rig.headphones);
            break;
        case 3:
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 32000 Hz)");
            // All three reach the source before its debounce can run out, however loaded the machine.
            rig.hw.setNominalSampleRate(rig.speakers, 44100);
            rig.hw.setNominalSampleRate(rig.speakers, 22050);
            rig.hw.setNominalSampleRate(rig.speakers, 32000);
            break;
        case 4:
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 44100 Hz)");
            // A lasting failure, so the tap-only aggregate and the fallback of the rebuild both
            // fail, each with its own warning.
            rig.hw.failCall(Sim::Call::CreateAggregateDevice, 9);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (9)");
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (9)");
            rig.hw.setNominalSampleRate(rig.speakers, 44100);
            break;
        }
        // The changes are delivered, then the debounce runs out and the rebuild, if any, is done.
        QTimer* debounce = timer(*rig.source, "rebuildTimer");
        QVERIFY(debounce);
        // The posted changes must arrive before the wait below. A timer that has not been started
        // yet is inactive too, so the check would pass at once, and the row that expects no
        // rebuild would prove nothing.
        QCoreApplication::sendPostedEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!debounce->isActive(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source->formatEpoch(), epoch, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.source->isRunning(), running, 30000);
        if (!running) {
            QCOMPARE(rig.source->captureDescription(),
                     QStringLiteral("lost: could not restart after the output device changed"));
            QCOMPARE(rig.hw.liveListeners(), 0);
            // Unlike a failed start, a failed rebuild keeps the tap. It is released by the stop()
            // that follows.
            QCOMPARE(rig.hw.liveTaps().size(), 1);
            QVERIFY(rig.hw.liveAggregates().isEmpty());
            rig.source->stop();
            QVERIFY(rig.hw.isEmpty());
            return;
        }
        // A rebuild says what it captures now: the whole mix follows the default output.
        QCOMPARE(rig.source->captureDescription(),
                 change == 2 ? QStringLiteral("the whole mix of Headphones") : kTapOnly);
        QCOMPARE(rig.source->sampleRate(), rate);
        QCOMPARE(format.count(), int(epoch - 1));
        if (epoch == 1) {
            QCOMPARE(rig.aggregate(), before);
        } else {
            // A rebuild replaces the aggregate instead of changing it. Six listeners again mean
            // that those of the old aggregate were removed and not added to.
            QVERIFY(rig.aggregate() != before);
            QCOMPARE(format.last().at(0).toDouble(), rate);
            QCOMPARE(format.last().at(1).toUInt(), epoch);
            QCOMPARE(rig.hw.liveListeners(), 6);
        }
    }

    // The tapped device goes away while the default output stays as it was, at the same rate: its
    // aggregate ends, the rebuild finds nothing to tap, and the source says so instead of running on.
    // It watches the device list alone, and when the device is listed again it captures it again.
    void aVanishedTappedDeviceIsLostUntilItIsBack()
    {
        Rig rig;
        // A third device next to the default one, so that removing it leaves the default output
        // and its rate alone.
        const AudioObjectId dock = rig.hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("dock"), QStringLiteral("Dock")));
        QVERIFY(rig.source->setSourceDeviceUid(QStringLiteral("dock")));
        QVERIFY(rig.source->start());
        QCOMPARE(rig.source->captureDescription(), QStringLiteral("the output Dock"));
        QSignalSpy restarted(rig.source.get(), &AudioSource::captureRestarted);
        // Both rates are equal: the end of the aggregate sets off this rebuild, not a change of
        // rate.
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 48000 Hz)");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: capture lost: the output dock went away; capturing it again when it is back");
        rig.hw.removeDevice(dock);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.source->isRunning(), 30000);
        QCOMPARE(rig.source->captureDescription(), QStringLiteral("lost: the output dock went away"));
        QVERIFY(!rig.source->soundServerUnreachable());
        QCOMPARE(rig.source->formatEpoch(), 1u);
        // Only the device list is still watched. The five other listeners went with the capture.
        QCOMPARE(rig.hw.liveListeners(), 1);
        QCOMPARE(rig.hw.liveTaps().size(), 1);
        QVERIFY(rig.hw.liveAggregates().isEmpty());
        // The server itself still answers, so there is nothing to ask on a timer; the return of
        // the device arrives as a change of the list.
        QVERIFY(!timer(*rig.source, "serverRetry")->isActive());

        // Another device coming is no reason to start.
        rig.hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("hdmi"), QStringLiteral("HDMI")));
        // Gives the change of the list time to be delivered and, if it were wrongly taken for the
        // dock, to start a capture.
        QTest::qWait(200);
        QVERIFY(!rig.source->isRunning());

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: output dock is back; capturing it again");
        // The device comes back through a new addDevice() call, and the source knows it by its
        // uid.
        rig.hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("dock"), QStringLiteral("Dock")));
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 30000);
        QVERIFY(rig.source->isRunning());
        QCOMPARE(rig.source->captureDescription(), QStringLiteral("the output Dock"));
        QCOMPARE(rig.hw.tapDescription(rig.hw.liveTaps().first()).deviceUid, QStringLiteral("dock"));
        // The time without a capture used up no epoch: the next number after 1 is 2.
        QCOMPARE(rig.source->formatEpoch(), 2u);
        QCOMPARE(rig.hw.liveListeners(), 6);
    }

    // No server at the start: the source says so, asks again on a back-off from 1 s doubling to 5 s,
    // and starts by itself once one answers.
    void aServerThatAppearsLaterIsCaptured()
    {
        Rig rig;
        rig.hw.failCall(Sim::Call::CreateTap, kAudioNoServer);
        // Reading the device list fails as well as creating a tap, so the later looks for a server
        // fail like the start did.
        rig.hw.failProperty(0, AudioProperty::Devices, kAudioNoServer);
        QSignalSpy restarted(rig.source.get(), &AudioSource::captureRestarted);
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not start the capture: no sound server is reachable (1001)");
        QVERIFY(!rig.source->start());
        QVERIFY(rig.source->soundServerUnreachable());
        QCOMPARE(rig.source->captureDescription(), QStringLiteral("no sound server is reachable"));
        QCOMPARE(rig.source->permissionState(), PermissionState::LikelyDenied);
        QTimer* retry = timer(*rig.source, "serverRetry");
        QVERIFY(retry->isActive());
        QCOMPARE(retry->interval(), 1000);
        // The interval doubles from 1000 to 2000 and 4000, and the next step of 8000 is cut to
        // 5000, where it stays.
        for (const int next : {2000, 4000, 5000, 5000}) {
            // Stopped and then fired by hand, so the test need not sit through the seconds. Being
            // stopped also makes the next check count: the timer can only be active again if the
            // source started it anew after a failed look.
            retry->stop();
            QVERIFY(QMetaObject::invokeMethod(retry, "timeout"));
            QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), 30000);
            QCOMPARE(retry->interval(), next);
        }
        QVERIFY(!rig.source->isRunning());
        QCOMPARE(restarted.count(), 0);

        rig.hw.clearFailures();
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: a sound server answers; starting the capture");
        retry->stop();
        QVERIFY(QMetaObject::invokeMethod(retry, "timeout"));
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 30000);
        QVERIFY(rig.source->isRunning());
        QVERIFY(!rig.source->soundServerUnreachable());
        QCOMPARE(rig.source->captureDescription(), kTapOnly);
        // The start that failed had left LikelyDenied. A capture that runs sets the state back to
        // Probing.
        QCOMPARE(rig.source->permissionState(), PermissionState::Probing);
        QVERIFY(!retry->isActive());
    }

    // The server goes while the capture runs: the rebuild finds none, the capture is lost and says why,
    // and it comes back with a new epoch once a server answers. A stop ends the waiting.
    void aCaptureLostWithItsServerComesBack()
    {
        Rig rig;
        QVERIFY(rig.source->start());
        QSignalSpy restarted(rig.source.get(), &AudioSource::captureRestarted);
        QSignalSpy format(rig.source.get(), &AudioSource::formatChanged);
        // The tap from the first start exists already, so the rebuild meets the missing server
        // when it creates an aggregate.
        rig.hw.failCall(Sim::Call::CreateAggregateDevice, kAudioNoServer);
        rig.hw.failProperty(0, AudioProperty::Devices, kAudioNoServer);
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 44100 Hz)");
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream: no sound server is reachable (1001)");
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream: no sound server is reachable (1001)");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: capture lost: no sound server is reachable; capturing again once one answers");
        rig.hw.setNominalSampleRate(rig.speakers, 44100);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.source->isRunning(), 30000);
        QCOMPARE(rig.source->captureDescription(), QStringLiteral("lost: no sound server is reachable"));
        QVERIFY(rig.source->soundServerUnreachable());
        QTimer* retry = timer(*rig.source, "serverRetry");
        QVERIFY(retry->isActive());
        QCOMPARE(retry->interval(), 1000);

        rig.hw.clearFailures();
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: a sound server answers again; restarting the capture");
        // Here the timer is left to run out by itself, which takes about a second.
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 30000);
        QVERIFY(rig.source->isRunning());
        QCOMPARE(rig.source->formatEpoch(), 2u);
        QCOMPARE(format.last().at(1).toUInt(), 2u);
        QCOMPARE(rig.source->captureDescription(), kTapOnly);

        // Lost again, then stopped: no more looks.
        rig.hw.failCall(Sim::Call::CreateAggregateDevice, kAudioNoServer);
        // The old rate of 44100 shows that the capture came back with the rate that was set while
        // the server was gone.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("restarting the capture \\(44100 -> 32000 Hz\\)"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not open a capture stream"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not open a capture stream"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("capture lost: no sound server is reachable"));
        rig.hw.setNominalSampleRate(rig.speakers, 32000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.source->isRunning(), 30000);
        QVERIFY(retry->isActive());
        rig.source->stop();
        QVERIFY(!retry->isActive());
        // With the failures gone, any look still to come would find a server and start the
        // capture, so the check below can notice it.
        rig.hw.clearFailures();
        // Longer than the first retry interval of 1000 ms.
        QTest::qWait(1500);
        QCOMPARE(restarted.count(), 1);
        QVERIFY(rig.hw.isEmpty());
    }

    // Changing the device works in either state: while stopped the uid is only stored, while
    // running the capture is built anew at once. The return value tells whether the wish was kept,
    // and sourceChanged carries the uid that is now stored.
    void switchesTheSourceDevice()
    {
        Rig rig;
        QSignalSpy changed(rig.source.get(), &AudioSource::sourceChanged);
        // Stopped: stored and signalled at once.
        QVERIFY(rig.source->setSourceDeviceUid(QStringLiteral("headphones")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("headphones"));
        QVERIFY(rig.hw.liveTaps().isEmpty());
        // The same uid: nothing.
        QVERIFY(rig.source->setSourceDeviceUid(QStringLiteral("headphones")));
        QCOMPARE(changed.count(), 1);

        QVERIFY(rig.source->start());
        QCOMPARE(rig.source->captureDescription(), QStringLiteral("the output Headphones"));
        AudioTapDescription tap = rig.hw.tapDescription(rig.hw.liveTaps().first());
        QCOMPARE(tap.kind, AudioTapDescription::Kind::DeviceExcluding);
        QCOMPARE(tap.deviceUid, QStringLiteral("headphones"));
        QCOMPARE(tap.stream, 0);

        // Running, to a device that is not connected: the whole mix, with a note.
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: device usb-dac is not connected, using the system mix");
        // A device that is not there is no failure: the call returns true and the wish stays
        // stored, while the capture takes the whole mix and says so in its description.
        QVERIFY(rig.source->setSourceDeviceUid(QStringLiteral("usb-dac")));
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("usb-dac"));
        QCOMPARE(rig.source->captureDescription(),
                 kTapOnly + QStringLiteral(" — device usb-dac is not connected, using the system mix"));
        tap = rig.hw.tapDescription(rig.hw.liveTaps().first());
        QCOMPARE(tap.kind, AudioTapDescription::Kind::GlobalExcluding);

        // Running, and the switch fails: back to the whole mix.
        rig.hw.failCall(Sim::Call::CreateTap, 3, 1);
        // The failure set above counts once, so it hits the tap on Speakers and spares the tap on
        // the whole mix that replaces it.
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not capture the output Speakers (3)");
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not switch source, falling back to the system mix");
        QVERIFY(!rig.source->setSourceDeviceUid(QStringLiteral("speakers")));
        // After a failed switch the wish is dropped, not kept as for a missing device, and the
        // signal tells listeners about the cleared uid.
        QCOMPARE(rig.source->sourceDeviceUid(), QString());
        QCOMPARE(changed.last().at(0).toString(), QString());
        QVERIFY(rig.source->isRunning());
        QCOMPARE(rig.source->captureDescription(), kTapOnly);
    }

    // Each row gives the buffers of one callback, the number of mono samples that must come out
    // and the value of each of them.
    void callbackMixesEveryLayout_data()
    {
        QTest::addColumn<QList<Sim::BufferSpec>>("layout");
        QTest::addColumn<int>("frames");
        QTest::addColumn<float>("value");
        // The constants hold one value per channel, repeated over all frames. The last argument
        // makes a buffer that has a size but no data.
        const auto spec = [](quint32 channels, quint32 frames, QList<float> constants, bool null = false) {
            return Sim::BufferSpec{channels, frames, null, constants};
        };
        // The mix is a mean over the channels: (1.0 + 0.0) / 2 = 0.5.
        QTest::newRow("interleaved stereo") << QList{spec(2, 512, {1.0f, 0.0f})} << 512 << 0.5f;
        QTest::newRow("0 channels reads as 1") << QList{spec(0, 300, {0.25f})} << 300 << 0.25f;
        // One callback takes at most 8192 frames; the other 1808 of these 10000 are left out.
        QTest::newRow("oversize block is cut") << QList{spec(2, 10000, {0.5f, 0.5f})} << 8192 << 0.5f;
        // The last eight buffers hold 100, so that mixing in even one of them would show. The mean
        // of the first sixteen is exactly 1.
        QList<Sim::BufferSpec> planar24;
        for (int i = 0; i < 24; ++i)
            planar24.append(spec(1, 256, {i < 16 ? 1.0f : 100.0f}));
        QTest::newRow("24 planar buffers mix the first 16") << planar24 << 256 << 1.0f;
        QTest::newRow("different sizes and channel counts")
            << QList{spec(2, 512, {1.0f, 0.0f}), spec(1, 256, {0.5f})} << 256 << 0.5f;
        // The buffer without data still counts in the mean, (0.9 + 0) / 2 = 0.45, but its 128
        // frames do not shorten the block. Among buffers with data the shortest sets the length,
        // as the row above shows with 256.
        QTest::newRow("a buffer without data is silence")
            << QList{spec(1, 512, {0.9f}), spec(1, 128, {}, true)} << 512 << 0.45f;
        QTest::newRow("only buffers without data") << QList{spec(1, 512, {}, true), spec(2, 512, {}, true)} << 0 << 0.0f;
        QTest::newRow("one buffer without data") << QList{spec(2, 512, {}, true)} << 0 << 0.0f;
        // An infinite sample is replaced and not left out, so the block keeps its 64 frames.
        QTest::newRow("not finite samples become 0")
            << QList{spec(1, 64, {std::numeric_limits<float>::infinity()})} << 64 << 0.0f;
    }

    void callbackMixesEveryLayout()
    {
        QFETCH(QList<Sim::BufferSpec>, layout);
        QFETCH(int, frames);
        QFETCH(float, value);
        Rig rig;
        QVERIFY(rig.source->start());
        // The start has already delivered blocks. They must go first, or they would be counted
        // with the one under test.
        rig.drain();
        rig.hw.setBufferLayout(layout);
        const quint64 callbacks = rig.source->callbackCount();
        rig.hw.runCycles(1);
        // Holds for the rows without any data too: the callback is counted even when it puts
        // nothing in the ring.
        QCOMPARE(rig.source->callbackCount(), callbacks + 1);
        const QList<float> samples = rig.drain();
        QCOMPARE(samples.size(), frames);
        for (float sample : samples)
            QVERIFY2(std::abs(sample - value) < 1e-6f, qPrintable(QString::number(sample)));
        QCOMPARE(rig.hw.unzeroedOutputs(), 0);
        // Cutting a long block or getting an empty one is not an overrun; that count is for blocks
        // the ring had no room for.
        QCOMPARE(rig.source->overrunCount(), 0u);
    }

    // The wake is a request for one call: the consumer sets wakeOnSound, the first loud block
    // clears it and calls the function, and later blocks stay silent until it is set again.
    void aLoudBlockWakesASlowConsumerOnce()
    {
        Rig rig;
        SampleRing* ring = rig.source->ring();
        int wakes = 0;
        // A function without captures can be stored as a plain pointer, so the counter reaches it
        // through the context.
        ring->wakeContext = &wakes;
        ring->wake = [](void* context) { ++*static_cast<int*>(context); };
        QVERIFY(rig.source->start());
        rig.hw.runCycles(4);
        QCOMPARE(wakes, 0); // nobody asked

        ring->wakeOnSound = true;
        rig.hw.setSignal(QString(), Sim::Signal{0, 1e-4f}); // about -80 dBFS: quiet
        rig.hw.runCycles(4);
        QCOMPARE(wakes, 0);
        rig.hw.setSignal(QString(), Sim::Signal{0, 0.25f});
        rig.hw.runCycles(4);
        // Four loud blocks but one wake. The quiet blocks before had left the request standing.
        QCOMPARE(wakes, 1);
        QVERIFY(!ring->wakeOnSound.load());
        // Ends the callbacks while the counter still exists: it was declared after the Rig and so
        // is destroyed before it, while the ring keeps a pointer to it.
        rig.source->stop();
    }

    // Fills the ring to the last sample and then adds one block. An exact fit is no overrun, and
    // the block too many is dropped whole without touching the unread samples.
    void aFullRingCountsAnOverrun()
    {
        Rig rig;
        QVERIFY(rig.source->start());
        rig.drain();
        rig.hw.setBufferLayout({Sim::BufferSpec{2, 512, false, {}}});
        // Blocks of 512 frames reach the capacity exactly only because it is a multiple of 512.
        rig.hw.runCycles(SampleRing::kCapacity / 512);
        QCOMPARE(rig.source->overrunCount(), 0u);
        QCOMPARE(rig.source->ring()->unread(), quint64(SampleRing::kCapacity));
        rig.hw.runCycles(1);
        QCOMPARE(rig.source->overrunCount(), 1u);
        QCOMPARE(rig.source->ring()->unread(), quint64(SampleRing::kCapacity));
    }

    // A stop before any start must not touch the hardware at all. After a start it gives back
    // every object but keeps what the source has learned, and noWaitOnceAnyCallbackArrived()
    // depends on the count being kept.
    void stopReleasesEverything()
    {
        Rig rig;
        rig.source->stop();
        QVERIFY(rig.hw.trace().isEmpty());
        QVERIFY(rig.source->start());
        const quint64 callbacks = rig.source->callbackCount();
        rig.source->stop();
        QVERIFY(!rig.source->isRunning());
        QVERIFY(rig.hw.isEmpty());
        QVERIFY(!timer(*rig.source, "meterTimer")->isActive());
        // Counters, description and permission stay.
        QCOMPARE(rig.source->callbackCount(), callbacks);
        QCOMPARE(rig.source->captureDescription(), kTapOnly);
        QCOMPARE(rig.source->permissionState(), PermissionState::Probing);
    }

    // Checks parts that need no running capture. The thread is found by its object name among the
    // direct children of the source.
    void theMeterThreadAndTheInputSeams()
    {
        Rig rig;
        bool meterThread = false;
        for (QThread* thread : rig.source->findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly))
            meterThread = meterThread || thread->objectName() == QLatin1String("sonarglow.meter");
        QVERIFY(meterThread);
        QVERIFY(rig.source->micRing());
        QCOMPARE(rig.source->micBacklogFrames(), 0u);
        // Switching off an input that is already off counts as success.
        QVERIFY(rig.source->setInputEnabled(false));
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: no input device to listen to");
        // The Rig has no input device, so the request fails and the input stays off instead of
        // waiting for one.
        QVERIFY(!rig.source->setInputEnabled(true));
        QVERIFY(!rig.source->inputEnabled());
    }

    // The microphone runs whether or not the tap does, and is resampled to the rate of each aggregate.
    void theMicrophoneFollowsTheCaptureRate()
    {
        Rig rig;
        rig.hw.setDefaultInputDevice(
            rig.hw.addDevice(Sim::DeviceSpec::input(QStringLiteral("mic"), QStringLiteral("Microphone"), 24000)));
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: listening to the input device as well (24000 Hz, 1 ch)");
        QVERIFY(rig.source->setInputEnabled(true));
        QVERIFY(rig.source->inputEnabled());
        QVERIFY(rig.source->setInputEnabled(true));
        rig.hw.runCycles(2);
        // Two cycles of 512 frames, stored at the microphone's own 24000 Hz.
        QCOMPARE(rig.source->micBacklogFrames(), 1024u); // no capture rate yet: as delivered

        QVERIFY(rig.source->start()); // 48000 Hz: twice the samples
        // Drops what was stored before the capture rate was known, so that only resampled blocks
        // are counted.
        rig.source->micRing()->discardBacklog();
        rig.hw.runCycles(2);
        // 1024 frames at 24000 Hz become 2048 at 48000 Hz. Two frames either way are allowed, and
        // the cast keeps the difference from wrapping when the unsigned count is below 2048.
        QVERIFY2(std::abs(double(rig.source->micBacklogFrames()) - 2048) <= 2,
                 qPrintable(QString::number(rig.source->micBacklogFrames())));

        QVERIFY(rig.source->setInputEnabled(false));
        // Switching the input off also empties its ring, so old speech cannot be mixed in after it
        // is switched on again.
        QCOMPARE(rig.source->micBacklogFrames(), 0u);
        rig.source->stop();
    }
};

// The application object made here is needed by the timers and posted events that most rebuild and
// retry tests wait for.
QTEST_MAIN(TestTapCaptureSource)
#include "tst_tapcapturesource.moc"
