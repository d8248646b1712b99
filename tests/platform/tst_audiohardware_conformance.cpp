// One suite of the rules every audio hardware keeps, run against the simulated hardware and, in a second
// binary, against the PulseAudio server of the harness.
#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/testing/SimulatedAudioHardware.h"
#include "support/HarnessCheck.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace sonarglow;

namespace {

// What the suite needs to change on the hardware from outside.
class Driver {
public:
    // Tests hold the driver through a pointer to this base, so the virtual destructor is what lets
    // PulseDriver's clean-up run when a test ends.
    virtual ~Driver() = default;
    // An empty string means the hardware can be used. init() asks before each test, and a driver
    // that needs nothing from outside keeps this default.
    virtual QString problem() { return {}; }
    // The driver owns the hardware, so the reference ends with the driver in cleanup().
    virtual AudioHardware& hardware() = 0;
    // Starts something that plays; its process object must appear.
    virtual bool startPlayer() = 0;
    // Must also be harmless when no player was started: eachKindOfTapIsCreatedAndDestroyed calls
    // it for every row, but only the one-process row starts a player.
    virtual void stopPlayer() = 0;
    // Starts a process with output that plays nothing (its stream paused); its process object must appear.
    virtual bool startSilentPlayer() = 0;
    // An input device, and the rates at which it is being recorded from now.
    virtual AudioObjectId inputDevice() = 0;
    // Holds one entry per recording stream. The test compares the whole list, so a second stream
    // of this process would fail it as surely as a wrong rate.
    virtual QList<double> recordingRates() = 0;
    // The new device must answer to the uid conformance_sink in every driver, because
    // anAggregateEndsWithItsTappedDevice taps it by that name.
    virtual bool addOutputDevice() = 0;
    virtual void removeOutputDevice() = 0;
    virtual bool changeDefaultOutputVolume() = 0;
};

// Everything lives inside this object, so dropping the driver is the whole clean-up and no test
// sees another's devices or processes.
class SimulatedDriver final : public Driver {
public:
    // Sets up what the suite takes for granted: a default output to tap and change the volume of,
    // and a default input to record from.
    SimulatedDriver()
    {
        const AudioObjectId sink = m_hardware.addDevice(SimulatedAudioHardware::DeviceSpec::output(QStringLiteral("ci_sink"), QStringLiteral("Null Output")));
        m_hardware.setDefaultOutputDevice(sink);
        m_microphone = m_hardware.addDevice(
            SimulatedAudioHardware::DeviceSpec::input(QStringLiteral("ci_mic"), QStringLiteral("Null Input"), 22050));
        m_hardware.setDefaultInputDevice(m_microphone);
        // The tests never advance the hardware themselves. They only wait for callbacks, so these
        // have to arrive unprompted.
        m_hardware.setFreeRunning(true);
    }
    AudioHardware& hardware() override { return m_hardware; }
    bool startPlayer() override
    {
        m_player = m_hardware.addProcess(4242, QStringLiteral("player"));
        return true;
    }
    void stopPlayer() override { m_hardware.removeProcess(m_player); }
    bool startSilentPlayer() override
    {
        // The id is not kept, since no test takes the silent process away again. The test finds it
        // through ProcessIsRunningOutput, which has to read 0 for it.
        m_hardware.addProcess(4343, QStringLiteral("paused"), false);
        return true;
    }
    AudioObjectId inputDevice() override { return m_microphone; }
    // The simulated hardware delivers at the nominal rate by construction.
    QList<double> recordingRates() override { return {22050}; }
    bool addOutputDevice() override
    {
        m_extra = m_hardware.addDevice(SimulatedAudioHardware::DeviceSpec::output(QStringLiteral("conformance_sink"), QStringLiteral("Conformance")));
        return true;
    }
    void removeOutputDevice() override { m_hardware.removeDevice(m_extra); }
    bool changeDefaultOutputVolume() override
    {
        // The default is asked for through the same property the tests read, so the volume changes
        // on the very device they listen to.
        quint32 device = 0;
        m_hardware.read(kAudioSystemObject, {AudioProperty::DefaultOutputDevice}, &device);
        m_hardware.setVolume(device, 0.3f);
        return true;
    }

private:
    SimulatedAudioHardware m_hardware;
    AudioObjectId m_player = 0;
    AudioObjectId m_extra = 0;
    AudioObjectId m_microphone = 0;
};

// Drives a real server through pacat, pactl and a helper program. What these change lives outside
// the test process and outlasts it, so each change is remembered in a member and undone in the
// destructor.
class PulseDriver final : public Driver {
public:
    // A failed check returns from the test at once and skips its remaining lines, so this is where
    // players, module and volume are certain to be dealt with. The body runs before the members
    // are destroyed, while m_hardware still exists.
    ~PulseDriver() override
    {
        stopPlayer();
        // Only processTapsDeliverABufferEachPerPeriod starts this player, and nothing but this
        // destructor stops it.
        if (m_silentPlayer.state() != QProcess::NotRunning) {
            m_silentPlayer.kill();
            m_silentPlayer.waitForFinished(3000);
        }
        // Does nothing if the test already removed the device, because m_module is then empty.
        removeOutputDevice();
        if (m_volumeChanged)
            setDefaultSinkVolume(QStringLiteral("100%"));
    }
    QString problem() override { return test::audioServerProblem(); }
    AudioHardware& hardware() override { return m_hardware; }
    bool startPlayer() override
    {
        // An endless input of zero bytes: the stream runs until it is stopped, though every sample
        // is 0.0. Playing in this suite therefore means a running stream, not audible sound.
        m_player.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--format=float32le")});
        // True says only that the process was launched. The server may learn of its stream later,
        // which is why the tests poll the process list after this call.
        return m_player.waitForStarted(30000);
    }
    void stopPlayer() override
    {
        // Lets the test and then the destructor both call this, and covers tests that never
        // started a player.
        if (m_player.state() == QProcess::NotRunning)
            return;
        m_player.terminate();
        m_player.waitForFinished(3000);
    }
    bool startSilentPlayer() override
    {
        // The program's path comes from the environment. It counts as started only once its first
        // line of output is "ready", so a launch without that line returns false.
        m_silentPlayer.start(qEnvironmentVariable("SONARGLOW_CORKED_PLAYER"), {});
        return m_silentPlayer.waitForStarted(30000) && m_silentPlayer.waitForReadyRead(30000)
            && m_silentPlayer.readLine().trimmed() == "ready";
    }
    // The harness's default microphone.
    AudioObjectId inputDevice() override
    {
        // Stays 0 if the read fails, which the calling test rejects by checking the id against 0.
        quint32 device = 0;
        m_hardware.read(kAudioSystemObject, {AudioProperty::DefaultInputDevice}, &device);
        return device;
    }
    // What the server says of this process's streams recording from the harness's microphone (other
    // tests may record from it at the same time).
    QList<double> recordingRates() override
    {
        // Asks the server rather than m_hardware, so the rate is checked against an independent
        // source. The listing is cut into one block per stream, and a block counts only if its
        // format, process and source all match.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
        pactl.waitForFinished(5000);
        // The closing quote is part of the text looked for, so process 123 does not match a stream
        // of process 1234.
        const QString ownPid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
        // The line break ends the number: without it, source 1 would also match "Source: 12".
        const QString microphone = QStringLiteral("Source: ") + sourceIndex() + QLatin1Char('\n');
        QList<double> rates;
        // The piece before the first heading belongs to no stream. It has no sample specification,
        // so the match below drops it.
        for (const QString& block : QString::fromUtf8(pactl.readAllStandardOutput()).split(QStringLiteral("Source Output #"))) {
            // From "Sample Specification: float32le 2ch 44100Hz" the capture is 44100. Streams in
            // another sample format are not counted.
            const QRegularExpressionMatch spec =
                QRegularExpression(QStringLiteral("Sample Specification: float32le \\d+ch (\\d+)Hz")).match(block);
            if (spec.hasMatch() && block.contains(ownPid) && block.contains(microphone))
                rates.append(spec.captured(1).toDouble());
        }
        return rates;
    }
    bool addOutputDevice() override
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                              QStringLiteral("sink_name=conformance_sink")});
        // Waiting for pactl to finish matters twice: its exit code tells whether the module was
        // loaded, and its output is complete only then.
        if (!pactl.waitForFinished(30000) || pactl.exitCode() != 0)
            return false;
        // pactl prints the index of the module it loaded. That index is the only handle
        // removeOutputDevice() has for unloading this sink and no other.
        m_module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
        return !m_module.isEmpty();
    }
    void removeOutputDevice() override
    {
        if (m_module.isEmpty())
            return;
        // Blocks until pactl has ended. The hardware may still hear of the removal later, so tests
        // wait for its listeners.
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
        // Makes a second call a no-op, so the destructor does not unload the same index again
        // after a test has done so.
        m_module.clear();
    }
    bool changeDefaultOutputVolume() override
    {
        // Set before the command runs, so the volume is put back even if pactl reports a failure.
        m_volumeChanged = true;
        return setDefaultSinkVolume(QStringLiteral("70%"));
    }

private:
    // The server's index of the harness's microphone.
    static QString sourceIndex()
    {
        // The short listing has one source per line with tab-separated fields: for a line starting
        // "3", tab, "ci_mic", field 1 matches the name and field 0, "3", is returned.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        pactl.waitForFinished(5000);
        for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("ci_mic"))
                return line.section(QLatin1Char('\t'), 0, 0);
        }
        // No stream has this as its source number, so recordingRates() finds nothing and the
        // comparison in the test fails.
        return QStringLiteral("none");
    }

    // The harness's sink is shared by the tests that follow: its volume is put back afterwards.
    static bool setDefaultSinkVolume(const QString& volume)
    {
        // execute() waits for the program and returns its exit code, or a negative value if it
        // could not start or crashed. Only 0 is success.
        return QProcess::execute(QStringLiteral("pactl"),
                                 {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), volume})
            == 0;
    }

    bool m_volumeChanged = false;
    PulseAudioHardware m_hardware;
    QProcess m_player;
    QProcess m_silentPlayer;
    // Index of the loaded null sink module. Empty means this driver has no extra device on the
    // server.
    QString m_module;
};

// A callback that records what it was handed.
struct Recorder {
    // The counters are atomic because the callback may run on another thread while the test polls
    // them.
    std::atomic<int> calls{0};
    // Is 1 from the callback's entry to its end, the sleep included. Reading 0 right after
    // stopDevice() shows that no callback was still running.
    std::atomic<int> inside{0};
    std::atomic<quint32> maxFrames{0};
    std::atomic<quint32> channels{0};
    // Set before the device starts. It stretches the callback, so that a stop is likely to fall
    // into the middle of one.
    std::atomic<int> sleepMs{0};

    // The context is the Recorder given to createIoProc(), so that object has to outlive the
    // procedure.
    static void callback(const AudioBufferList* input, AudioBufferList*, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        // Raised before the call is counted: once a test sees the new count, the flag already
        // covers that call.
        self->inside.store(1);
        self->calls.fetch_add(1);
        // Looks at the first buffer only. A source whose channels were spread over several buffers
        // would show fewer here than its total.
        if (input && input->count > 0)
            self->channels.store(input->buffers[0].channels);
        for (quint32 i = 0; input && i < input->count; ++i) {
            const AudioBuffer& buffer = input->buffers[i];
            // Samples are 4-byte floats, interleaved: 4096 bytes in 2 channels are 4096 / (4 * 2)
            // = 512 frames. The max() keeps a buffer with 0 channels from dividing by zero.
            const quint32 frames = buffer.byteSize / (4 * std::max(1u, buffer.channels));
            quint32 seen = self->maxFrames.load();
            // Raises the maximum without a lock. A failed exchange reloads the stored value into
            // seen, so the loop ends either when frames is stored or when the stored value is
            // already as large. With 256 stored and 512 frames, one successful exchange leaves
            // 512.
            while (frames > seen && !self->maxFrames.compare_exchange_weak(seen, frames)) {
            }
        }
        // Sleeps while inside is still 1, so a stop that did not wait for the callback could be
        // caught.
        if (const int ms = self->sleepMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        self->inside.store(0);
    }
};

// A callback that checks an aggregate of two process taps: the first silent, the second playing.
struct TapPairRecorder {
    // The callback only counts what it sees; the test judges the counts after the device has
    // stopped.
    std::atomic<int> calls{0};
    std::atomic<int> wrongCount{0};
    std::atomic<int> silentWithData{0};
    std::atomic<int> playingNull{0};
    std::atomic<int> playingWithFrames{0};
    std::atomic<quint32> maxFrames{0};

    static void callback(const AudioBufferList* input, AudioBufferList*, void* context)
    {
        auto* self = static_cast<TapPairRecorder*>(context);
        self->calls.fetch_add(1);
        // Leaves before the two buffers are indexed, since with fewer than two the lines below
        // would read past the end.
        if (!input || input->count != 2) {
            self->wrongCount.fetch_add(1);
            return;
        }
        // Buffers come in the order in which the taps were added to the aggregate, and the test
        // adds the silent process first.
        const AudioBuffer& silent = input->buffers[0];
        const AudioBuffer& playing = input->buffers[1];
        // A tap with nothing to deliver keeps its place in the list but has a null data pointer,
        // so the playing tap stays at index 1.
        if (silent.data)
            self->silentWithData.fetch_add(1);
        if (!playing.data)
            self->playingNull.fetch_add(1);
        const quint32 frames = playing.byteSize / (4 * std::max(1u, playing.channels));
        // Counts only complete deliveries: data present, two channels and at least one frame. The
        // test waits on this count.
        if (playing.data && playing.channels == 2 && frames > 0)
            self->playingWithFrames.fetch_add(1);
        if (frames > self->maxFrames.load())
            self->maxFrames.store(frames);
    }
};

} // namespace

// Each test, and each row of a data-driven test, gets its own driver from init() and loses it in
// cleanup(), so ids and listeners never carry over.
class AudioHardwareConformance : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Driver> m_driver;
    // Valid only between init() and cleanup(), while m_driver is set.
    AudioHardware* hw() { return &m_driver->hardware(); }

    // A tap (of the whole mix unless given) in an aggregate with one IO procedure; false on a failure.
    bool makeCapture(AudioObjectId* tap, AudioObjectId* aggregate, AudioIoProcId* proc, Recorder* recorder,
                     AudioTapDescription description = AudioTapDescription::globalExcluding({}))
    {
        // Name, uuid and privacy are set here whatever the caller passed; only the kind of tap and
        // its target come from the description.
        description.name = QStringLiteral("sonarglow conformance");
        description.uuid = QUuid::createUuid();
        description.isPrivate = true;
        if (hw()->createTap(description, tap) != kAudioOk)
            return false;
        QString uid;
        // The aggregate refers to its taps by uid, not by object id, so the uid has to be read
        // back first.
        if (hw()->read(*tap, {AudioProperty::TapUid}, &uid) != kAudioOk)
            return false;
        AudioAggregateDescription aggregateDescription;
        // A fresh uid each time keeps this aggregate from colliding with one of another test on
        // the same server.
        aggregateDescription.uid = QStringLiteral("conformance.") + QUuid::createUuid().toString();
        aggregateDescription.name = QStringLiteral("conformance");
        aggregateDescription.isPrivate = true;
        aggregateDescription.taps = {{uid, false}};
        if (hw()->createAggregateDevice(aggregateDescription, aggregate) != kAudioOk)
            return false;
        // The recorder is handed over as a bare pointer. It must stay alive until destroyCapture()
        // has removed the procedure.
        return hw()->createIoProc(*aggregate, &Recorder::callback, recorder, proc) == kAudioOk;
    }

    // Takes things down in the reverse order of makeCapture(), so nothing is destroyed while
    // something built on it remains.
    void destroyCapture(AudioObjectId tap, AudioObjectId aggregate, AudioIoProcId proc)
    {
        // Has to succeed on a device that never ran or is already stopped: idsAreNonZeroAndUnique
        // never starts its device, and stopWaitsForARunningCallback has stopped it before coming
        // here.
        QCOMPARE(hw()->stopDevice(aggregate, proc), kAudioOk);
        QCOMPARE(hw()->destroyIoProc(aggregate, proc), kAudioOk);
        QCOMPARE(hw()->destroyAggregateDevice(aggregate), kAudioOk);
        QCOMPARE(hw()->destroyTap(tap), kAudioOk);
    }

private slots:
    void init()
    {
#ifdef SONARGLOW_CONFORMANCE_PULSE
        // The hardware is chosen when the binary is built, so the tests themselves are the same
        // for both.
        m_driver = std::make_unique<PulseDriver>();
#else
        m_driver = std::make_unique<SimulatedDriver>();
#endif
        SONARGLOW_REQUIRE(m_driver->problem());
    }

    // Runs after a failed test as well, which is what makes the clean-up in the driver's
    // destructor dependable.
    void cleanup() { m_driver.reset(); }

    void eachKindOfTapIsCreatedAndDestroyed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("whole mix") << int(AudioTapDescription::Kind::GlobalExcluding);
        QTest::newRow("one device") << int(AudioTapDescription::Kind::DeviceExcluding);
        QTest::newRow("one process") << int(AudioTapDescription::Kind::ProcessesMixdown);
    }

    void eachKindOfTapIsCreatedAndDestroyed()
    {
        QFETCH(int, kind);
        // Already right for the whole-mix row; the branches below replace it for the other two
        // kinds.
        AudioTapDescription description = AudioTapDescription::globalExcluding({});
        if (kind == int(AudioTapDescription::Kind::DeviceExcluding)) {
            quint32 device = 0;
            QCOMPARE(hw()->read(kAudioSystemObject, {AudioProperty::DefaultOutputDevice}, &device), kAudioOk);
            QString uid;
            QCOMPARE(hw()->read(device, {AudioProperty::DeviceUid}, &uid), kAudioOk);
            description = AudioTapDescription::deviceExcluding({}, uid, 0);
        } else if (kind == int(AudioTapDescription::Kind::ProcessesMixdown)) {
            QVERIFY(m_driver->startPlayer());
            QList<AudioObjectId> processes;
            // The process object appears some time after the player starts, so the list is polled
            // until it has an entry. Any entry will do for this test.
            QTRY_VERIFY_WITH_TIMEOUT(
                hw()->read(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &processes) == kAudioOk
                    && !processes.isEmpty(),
                5000);
            description = AudioTapDescription::mixdownOf({processes.first()});
        }
        description.name = QStringLiteral("sonarglow conformance");
        description.uuid = QUuid::createUuid();
        description.isPrivate = true;

        AudioObjectId tap = 0;
        QCOMPARE(hw()->createTap(description, &tap), kAudioOk);
        QVERIFY(tap != 0);
        QString uid;
        QCOMPARE(hw()->read(tap, {AudioProperty::TapUid}, &uid), kAudioOk);
        QVERIFY(!uid.isEmpty());
        AudioTapDescription readBack;
        QCOMPARE(hw()->read(tap, {AudioProperty::TapDescription}, &readBack), kAudioOk);
        QCOMPARE(readBack.name, description.name);
        QList<AudioObjectId> taps;
        QCOMPARE(hw()->read(kAudioSystemObject, {AudioProperty::TapList}, &taps), kAudioOk);
        QVERIFY(taps.contains(tap));

        QCOMPARE(hw()->destroyTap(tap), kAudioOk);
        QCOMPARE(hw()->read(kAudioSystemObject, {AudioProperty::TapList}, &taps), kAudioOk);
        QVERIFY(!taps.contains(tap));
        // An id is spent once destroyed: a second destroy must report an error, not quietly
        // succeed.
        QVERIFY(hw()->destroyTap(tap) != kAudioOk);
        m_driver->stopPlayer();
    }

    void idsAreNonZeroAndUnique()
    {
        Recorder recorder;
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QVERIFY(makeCapture(&tap, &aggregate, &proc, &recorder));
        AudioObjectId secondTap = 0;
        AudioTapDescription description = AudioTapDescription::globalExcluding({});
        description.name = QStringLiteral("sonarglow conformance 2");
        QCOMPARE(hw()->createTap(description, &secondTap), kAudioOk);
        QList<AudioObjectId> devices;
        QCOMPARE(hw()->read(kAudioSystemObject, {AudioProperty::Devices}, &devices), kAudioOk);
        QList<quint32> ids{tap, aggregate, proc, secondTap};
        // Adding the listed devices also checks that the private aggregate is not among them: its
        // id would then appear twice and the set would be smaller than the list.
        ids += devices;
        QSet<quint32> unique(ids.cbegin(), ids.cend());
        // A set drops duplicates, so equal sizes mean no repeats: 4 own ids and 2 devices must
        // leave 6. Procedure ids are held to the same rule as object ids.
        QCOMPARE(unique.size(), ids.size());
        QVERIFY(!unique.contains(0));
        QCOMPARE(hw()->destroyTap(secondTap), kAudioOk);
        destroyCapture(tap, aggregate, proc);
    }

    void stopWaitsForARunningCallback()
    {
        Recorder recorder;
        recorder.sleepMs = 4; // shorter than one 512-frame period, so the stream keeps up
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QVERIFY(makeCapture(&tap, &aggregate, &proc, &recorder));
        QCOMPARE(hw()->startDevice(aggregate, proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.load() > 2, 30000);
        QCOMPARE(hw()->stopDevice(aggregate, proc), kAudioOk);
        // Checked straight after the stop, with no wait between, because stopDevice() itself has
        // to wait for the callback.
        QCOMPARE(recorder.inside.load(), 0);
        const int calls = recorder.calls.load();
        // Time for a late callback to show itself: 512 frames last about 10.7 ms at 48000 Hz, so
        // 150 ms would hold some 14 periods.
        QTest::qWait(150);
        QCOMPARE(recorder.calls.load(), calls);
        destroyCapture(tap, aggregate, proc);
    }

    void deliveriesStayWithinTheBufferFrameSize_data()
    {
        QTest::addColumn<quint32>("frames");
        // 0 is not a size but means leave the setting alone, so this row checks the default of
        // 512.
        QTest::newRow("default 512") << quint32(0);
        QTest::newRow("set to 128") << quint32(128);
    }

    void deliveriesStayWithinTheBufferFrameSize()
    {
        QFETCH(quint32, frames);
        Recorder recorder;
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QVERIFY(makeCapture(&tap, &aggregate, &proc, &recorder));
        if (frames)
            QCOMPARE(hw()->setPropertyData(aggregate, {AudioProperty::BufferFrameSize}, frames), kAudioOk);
        quint32 size = 0;
        QCOMPARE(hw()->read(aggregate, {AudioProperty::BufferFrameSize}, &size), kAudioOk);
        QCOMPARE(size, frames ? frames : 512u);
        QCOMPARE(hw()->startDevice(aggregate, proc), kAudioOk);
        // Several deliveries are needed, as a single one could be short by chance and hide an
        // oversized one.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.load() > 10, 30000);
        destroyCapture(tap, aggregate, proc);
        QVERIFY(recorder.maxFrames.load() > 0);
        // The size is an upper limit, not an exact length: shorter deliveries are allowed.
        QVERIFY2(recorder.maxFrames.load() <= size, qPrintable(QString::number(recorder.maxFrames.load())));
    }

    void noListenerCallAfterRemoval()
    {
        int removedCalls = 0;
        int keptCalls = 0;
        AudioListenerId removed = 0, kept = 0;
        const AudioPropertyAddress devices{AudioProperty::Devices};
        QCOMPARE(hw()->addPropertyListener(kAudioSystemObject, devices, [&] { ++removedCalls; }, &removed), kAudioOk);
        // The second listener is the control. Once it has heard a change, a count of 0 on the
        // removed one means something; without it, the change might merely not have arrived yet.
        QCOMPARE(hw()->addPropertyListener(kAudioSystemObject, devices, [&] { ++keptCalls; }, &kept), kAudioOk);
        QVERIFY(removed != kept);
        QVERIFY(m_driver->addOutputDevice());
        // Removed before the change can be delivered: it must not arrive.
        QCOMPARE(hw()->removePropertyListener(kAudioSystemObject, devices, removed), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(keptCalls > 0, 30000);
        m_driver->removeOutputDevice();
        // Removing the device is a second change, which gives the removed listener another chance
        // to be called wrongly.
        QTRY_VERIFY_WITH_TIMEOUT(keptCalls > 1, 30000);
        QCOMPARE(removedCalls, 0);
        QCOMPARE(hw()->removePropertyListener(kAudioSystemObject, devices, kept), kAudioOk);
        QVERIFY(hw()->removePropertyListener(kAudioSystemObject, devices, kept) != kAudioOk);
    }

    // An aggregate that taps one device ends with it: it reads as no longer alive, its listener hears
    // it, no callback follows, and it cannot be started again.
    void anAggregateEndsWithItsTappedDevice()
    {
        QVERIFY(m_driver->addOutputDevice());
        // The device may not be known yet when addOutputDevice() returns. Being able to tap it is
        // the sign that it is, and the probe is destroyed at once so that repeated polling leaves
        // no taps behind.
        const auto tapsTheDevice = [this] {
            AudioTapDescription description = AudioTapDescription::deviceExcluding({}, QStringLiteral("conformance_sink"), 0);
            AudioObjectId probe = 0;
            const bool known = hw()->createTap(description, &probe) == kAudioOk;
            if (known)
                hw()->destroyTap(probe);
            return known;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tapsTheDevice(), 30000);
        Recorder recorder;
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QVERIFY(makeCapture(&tap, &aggregate, &proc, &recorder,
                            AudioTapDescription::deviceExcluding({}, QStringLiteral("conformance_sink"), 0)));
        QCOMPARE(hw()->startDevice(aggregate, proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.load() > 0, 30000);
        quint32 alive = 0;
        QCOMPARE(hw()->read(aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 1u);
        int ended = 0;
        AudioListenerId listener = 0;
        QCOMPARE(hw()->addPropertyListener(aggregate, {AudioProperty::DeviceIsAlive}, [&] { ++ended; }, &listener),
                 kAudioOk);

        m_driver->removeOutputDevice();
        QTRY_VERIFY_WITH_TIMEOUT(ended > 0, 30000);
        QCOMPARE(hw()->read(aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 0u);
        // Taken only after the listener has heard the end, so calls made before that moment are
        // not held against the rule.
        const int calls = recorder.calls.load();
        QTest::qWait(150);
        QCOMPARE(recorder.calls.load(), calls);
        QVERIFY(hw()->startDevice(aggregate, proc) != kAudioOk);
        // The end of the device does not remove its objects: the listener, procedure, aggregate
        // and tap still have to be released one by one, each with success.
        QCOMPARE(hw()->removePropertyListener(aggregate, {AudioProperty::DeviceIsAlive}, listener), kAudioOk);
        destroyCapture(tap, aggregate, proc);
    }

    void processTapsDeliverABufferEachPerPeriod()
    {
        QVERIFY(m_driver->startSilentPlayer());
        QVERIFY(m_driver->startPlayer());
        QList<AudioObjectId> processes;
        AudioObjectId silent = 0, playing = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Cleared on every poll, so both processes must be found in the same pass and an
                // id from an earlier one cannot linger.
                silent = playing = 0;
                hw()->read(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &processes);
                for (AudioObjectId process : std::as_const(processes)) {
                    // Stays 0 if the read fails, which puts that process on the silent side for
                    // this pass.
                    quint32 running = 0;
                    hw()->read(process, {AudioProperty::ProcessIsRunningOutput}, &running);
                    (running ? playing : silent) = process;
                }
                return silent != 0 && playing != 0;
            }(),
            5000);

        AudioAggregateDescription aggregateDescription;
        aggregateDescription.uid = QStringLiteral("conformance.meter.") + QUuid::createUuid().toString();
        aggregateDescription.name = QStringLiteral("conformance meter");
        aggregateDescription.isPrivate = true;
        QList<AudioObjectId> taps;
        // This order decides the buffer order that TapPairRecorder relies on: silent at index 0,
        // playing at index 1.
        for (AudioObjectId process : {silent, playing}) {
            AudioTapDescription description = AudioTapDescription::mixdownOf({process});
            description.name = QStringLiteral("sonarglow conformance %1").arg(process);
            AudioObjectId tap = 0;
            QCOMPARE(hw()->createTap(description, &tap), kAudioOk);
            QString uid;
            QCOMPARE(hw()->read(tap, {AudioProperty::TapUid}, &uid), kAudioOk);
            aggregateDescription.taps.append({uid, false});
            taps.append(tap);
        }
        AudioObjectId aggregate = 0;
        QCOMPARE(hw()->createAggregateDevice(aggregateDescription, &aggregate), kAudioOk);
        AudioStreamConfiguration streams;
        QCOMPARE(hw()->read(aggregate, {AudioProperty::StreamConfiguration, AudioScope::Input}, &streams), kAudioOk);
        // One stereo buffer per tap, the silent one included, and not one buffer of 4 channels.
        QCOMPARE(streams.channelsPerBuffer, (QList<quint32>{2, 2}));
        quint32 period = 0;
        QCOMPARE(hw()->read(aggregate, {AudioProperty::BufferFrameSize}, &period), kAudioOk);
        TapPairRecorder recorder;
        AudioIoProcId proc = 0;
        QCOMPARE(hw()->createIoProc(aggregate, &TapPairRecorder::callback, &recorder, &proc), kAudioOk);
        QCOMPARE(hw()->startDevice(aggregate, proc), kAudioOk);
        // Waiting for several complete deliveries also gives the error counters several periods in
        // which to catch a breach.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.playingWithFrames.load() > 4, 30000);
        // Stopped before the counters are compared, so they no longer change between the checks.
        QCOMPARE(hw()->stopDevice(aggregate, proc), kAudioOk);

        QCOMPARE(recorder.wrongCount.load(), 0);
        QCOMPARE(recorder.silentWithData.load(), 0);
        QCOMPARE(recorder.playingNull.load(), 0);
        QVERIFY2(recorder.maxFrames.load() <= period, qPrintable(QString::number(recorder.maxFrames.load())));
        QCOMPARE(hw()->destroyIoProc(aggregate, proc), kAudioOk);
        QCOMPARE(hw()->destroyAggregateDevice(aggregate), kAudioOk);
        for (AudioObjectId tap : std::as_const(taps))
            QCOMPARE(hw()->destroyTap(tap), kAudioOk);
    }

    void inputProceduresRecordAtTheSourcesRate()
    {
        const AudioObjectId input = m_driver->inputDevice();
        QVERIFY(input != 0);
        double rate = 0;
        QCOMPARE(hw()->read(input, {AudioProperty::NominalSampleRate}, &rate), kAudioOk);
        AudioStreamConfiguration streams;
        QCOMPARE(hw()->read(input, {AudioProperty::StreamConfiguration, AudioScope::Input}, &streams), kAudioOk);
        QVERIFY(streams.totalChannels() > 0);
        Recorder recorder;
        AudioIoProcId proc = 0;
        QCOMPARE(hw()->createIoProc(input, &Recorder::callback, &recorder, &proc), kAudioOk);
        QCOMPARE(hw()->startDevice(input, proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.load() > 3, 30000);
        // Asked while the device runs, because the stream exists on the server only then. Exactly
        // one stream at the nominal rate is expected, so 22050 from the simulated microphone must
        // be the only entry.
        QCOMPARE(m_driver->recordingRates(), QList<double>{rate});
        QCOMPARE(hw()->stopDevice(input, proc), kAudioOk);
        QCOMPARE(hw()->destroyIoProc(input, proc), kAudioOk);
        // The recorder notes only the first buffer's channels, so this also requires all input
        // channels to arrive in one buffer.
        QCOMPARE(recorder.channels.load(), streams.totalChannels());
        QVERIFY(recorder.maxFrames.load() > 0);
        QVERIFY(recorder.maxFrames.load() <= 512);
    }

    void aVolumeChangeIsNoRateChange()
    {
        quint32 device = 0;
        QCOMPARE(hw()->read(kAudioSystemObject, {AudioProperty::DefaultOutputDevice}, &device), kAudioOk);
        QVERIFY(device != 0);
        int rateCalls = 0;
        AudioListenerId id = 0;
        const AudioPropertyAddress rate{AudioProperty::NominalSampleRate};
        QCOMPARE(hw()->addPropertyListener(device, rate, [&] { ++rateCalls; }, &id), kAudioOk);
        QVERIFY(m_driver->changeDefaultOutputVolume());
        // A fixed wait, since success here is that nothing arrives and there is no event to poll
        // for.
        QTest::qWait(500);
        QCOMPARE(rateCalls, 0);
        QCOMPARE(hw()->removePropertyListener(device, rate, id), kAudioOk);
    }
};

// Supplies the application object whose event loop the waiting macros run while they poll.
QTEST_MAIN(AudioHardwareConformance)
#include "tst_audiohardware_conformance.moc"
