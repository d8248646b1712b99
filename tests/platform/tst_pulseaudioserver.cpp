// A PulseAudio server of the test's own: a process tap follows its sink input to another sink, at the
// fixed rate and period of process taps; the server goes away and comes back: streams end, listeners
// hear it, calls fail with a clear status meanwhile, the objects come back with new ids, and a procedure
// started again once it is back runs.
#include "platform/audio/PulseAudioHardware.h"
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"
#include "support/PulseSocketProxy.h"

#include <QProcess>
#include <QScopeGuard>
#include <QUuid>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace sonarglow;

namespace {

void countCallback(const AudioBufferList*, AudioBufferList*, void* context)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// Counts callbacks and keeps the loudest sample seen, in thousandths, and the longest block in frames.
struct Meter {
    std::atomic<int> callbacks{0};
    std::atomic<int> peak{0};
    std::atomic<quint32> longest{0};

    static void callback(const AudioBufferList* input, AudioBufferList*, void* context)
    {
        auto* self = static_cast<Meter*>(context);
        self->callbacks.fetch_add(1);
        for (quint32 b = 0; input && b < input->count; ++b) {
            const quint32 frames = input->buffers[b].byteSize / (sizeof(float) * std::max(1u, input->buffers[b].channels));
            quint32 seen = self->longest.load();
            while (frames > seen && !self->longest.compare_exchange_weak(seen, frames)) {
            }
            const auto* samples = static_cast<const float*>(input->buffers[b].data);
            const quint32 count = input->buffers[b].byteSize / sizeof(float);
            for (quint32 i = 0; samples && i < count; ++i) {
                const int level = int(std::abs(samples[i]) * 1000.0f);
                int seen = self->peak.load();
                while (level > seen && !self->peak.compare_exchange_weak(seen, level)) {
                }
            }
        }
    }
};

// Taps inside an aggregate with a running IO procedure, as the capture source builds it.
struct TapCapture {
    QList<AudioObjectId> taps;
    AudioObjectId aggregate = 0;
    AudioIoProcId proc = 0;
};

// Another aggregate with its procedure over the capture's taps; the first failing status, else that of
// startDevice.
AudioStatus startAggregate(AudioHardware& hardware, TapCapture* capture, AudioIoFunction function, void* context)
{
    AudioStatus status = kAudioOk;
    AudioAggregateDescription description;
    description.uid = QUuid::createUuid().toString();
    for (AudioObjectId tap : std::as_const(capture->taps)) {
        QString tapUid;
        if (status == kAudioOk)
            status = hardware.read(tap, {AudioProperty::TapUid}, &tapUid);
        description.taps.append({tapUid, false});
    }
    if (status == kAudioOk)
        status = hardware.createAggregateDevice(description, &capture->aggregate);
    if (status == kAudioOk)
        status = hardware.createIoProc(capture->aggregate, function, context, &capture->proc);
    return status == kAudioOk ? hardware.startDevice(capture->aggregate, capture->proc) : status;
}

AudioStatus startCapture(AudioHardware& hardware, const QList<AudioTapDescription>& taps, TapCapture* capture,
                         AudioIoFunction function, void* context)
{
    for (const AudioTapDescription& description : taps) {
        AudioObjectId tap = 0;
        const AudioStatus status = hardware.createTap(description, &tap);
        if (status != kAudioOk)
            return status;
        capture->taps.append(tap);
    }
    return startAggregate(hardware, capture, function, context);
}

// Stops and destroys what startCapture made; false when a call failed.
bool destroyCapture(AudioHardware& hardware, const TapCapture& capture)
{
    const AudioStatus stopped = hardware.stopDevice(capture.aggregate, capture.proc);
    const AudioStatus procGone = hardware.destroyIoProc(capture.aggregate, capture.proc);
    const AudioStatus aggregateGone = hardware.destroyAggregateDevice(capture.aggregate);
    const bool tapsGone = std::all_of(capture.taps.cbegin(), capture.taps.cend(),
                                      [&hardware](AudioObjectId tap) { return hardware.destroyTap(tap) == kAudioOk; });
    return stopped == kAudioOk && procGone == kAudioOk && aggregateGone == kAudioOk && tapsGone;
}

// Players a test started, ended with it.
struct Players {
    std::vector<std::unique_ptr<QProcess>> processes;

    ~Players()
    {
        for (const auto& player : processes) {
            player->kill();
            player->waitForFinished(3000);
        }
    }
};

// The two kinds of procedure: one stream (an aggregate of a device tap), or one stream per tap, assembled
// each period (an aggregate of process taps, here on that many players' inputs).
void addProcedureKinds()
{
    QTest::addColumn<int>("processTaps");
    QTest::newRow("one device tap") << 0;
    QTest::newRow("two process taps") << 2;
}

AudioTapDescription sinkTap()
{
    return AudioTapDescription::deviceExcluding({}, QStringLiteral("reconnect_sink"), 0);
}

} // namespace

class TestPulseAudioServer : public QObject {
    Q_OBJECT

    test::PrivatePulseServer m_server{QStringLiteral("reconnect_sink"), 44100};
    QTemporaryDir m_dir;

    bool pactl(const QStringList& arguments, QString* output = nullptr) const
    {
        return m_server.pactl(arguments, output);
    }

    // Plays a 440 Hz tone of that many seconds into the private sink; null when it did not start.
    std::unique_ptr<QProcess> playTone(int seconds) const
    {
        const QString tone = m_server.tone(440, seconds);
        return tone.isEmpty() ? nullptr : m_server.play(tone, m_server.sinkName());
    }

    // Starts a capture of a row of addProcedureKinds that counts its callbacks: of the private sink, or
    // of that many players' inputs, the players started here; kAudioBadObject when their inputs did not
    // show up.
    AudioStatus startRowCapture(AudioHardware& hardware, int processTaps, Players* players, TapCapture* capture,
                                std::atomic<int>* callbacks) const
    {
        if (processTaps == 0)
            return startCapture(hardware, {sinkTap()}, capture, &countCallback, callbacks);
        // One file for all: writing it again under a player would end that player.
        const QString tone = m_server.tone(440, 30);
        for (int i = 0; i < processTaps; ++i) {
            std::unique_ptr<QProcess> player = tone.isEmpty() ? nullptr : m_server.play(tone, m_server.sinkName());
            if (!player)
                return kAudioBadObject;
            players->processes.push_back(std::move(player));
        }
        QList<AudioObjectId> processes;
        const bool shown = QTest::qWaitFor(
            [&] {
                return hardware.read(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &processes) == kAudioOk
                    && processes.size() == processTaps;
            },
            5000);
        if (!shown) {
            qWarning("the players' inputs did not show up");
            return kAudioBadObject;
        }
        QList<AudioTapDescription> taps;
        for (AudioObjectId process : std::as_const(processes))
            taps.append(AudioTapDescription::mixdownOf({process}));
        return startCapture(hardware, taps, capture, &countCallback, callbacks);
    }

    static AudioObjectId sinkId(AudioHardware& hardware)
    {
        QList<AudioObjectId> devices;
        if (hardware.read(kAudioSystemObject, {AudioProperty::Devices}, &devices) != kAudioOk)
            return 0;
        for (AudioObjectId id : devices) {
            QString uid;
            if (hardware.read(id, {AudioProperty::DeviceUid}, &uid) == kAudioOk && uid == QLatin1String("reconnect_sink"))
                return id;
        }
        return 0;
    }

private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
    }

    void aProcessTapFollowsItsInputToAnotherSink()
    {
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=moved_sink")}));
        const std::unique_ptr<QProcess> player = playTone(10);
        QVERIFY(player);

        PulseAudioHardware hardware;
        QList<AudioObjectId> processes;
        QTRY_VERIFY_WITH_TIMEOUT(
            hardware.read(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &processes) == kAudioOk
                && !processes.isEmpty(),
            5000);
        AudioTapDescription description = AudioTapDescription::mixdownOf({processes.first()});
        description.name = QStringLiteral("sonarglow Meter");
        Meter meter;
        TapCapture capture;
        QCOMPARE(startCapture(hardware, {description}, &capture, &Meter::callback, &meter), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(meter.peak.load() > 300, 30000);
        // An aggregate of process taps, even of one, runs at a fixed rate and period.
        double rate = 0;
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::NominalSampleRate}, &rate), kAudioOk);
        QCOMPARE(rate, 16000.0);
        quint32 period = 0;
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::BufferFrameSize}, &period), kAudioOk);
        QCOMPARE(period, 1365u);
        QCOMPARE(hardware.setPropertyData(capture.aggregate, {AudioProperty::BufferFrameSize}, quint32(4096)),
                 kAudioNotPermitted);

        QString inputs;
        QVERIFY(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &inputs));
        const QString index = inputs.section(QLatin1Char('\t'), 0, 0).trimmed();
        QVERIFY2(!index.isEmpty(), qPrintable(inputs));
        pactl({QStringLiteral("move-sink-input"), index, QStringLiteral("moved_sink")});
        QTest::qWait(300);
        meter.peak = 0;
        const int callbacks = meter.callbacks.load();
        QTRY_VERIFY_WITH_TIMEOUT(meter.callbacks.load() > callbacks + 10 && meter.peak.load() > 300, 30000);

        player->kill();
        player->waitForFinished(3000);
        QVERIFY(destroyCapture(hardware, capture));
    }

    void soundAfterLongSilenceStillArrives()
    {
        // In long silence the stream asks the server for longer fragments; the first sound brings the
        // short ones back, and no callback ever carries more than the procedure's buffer frame size.
        PulseAudioHardware hardware;
        Meter meter;
        TapCapture capture;
        QCOMPARE(startCapture(hardware, {AudioTapDescription::globalExcluding({})}, &capture, &Meter::callback, &meter),
                 kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(meter.callbacks.load() > 10, 30000);
        QTest::qWait(1500); // more than a second of exact silence
        QCOMPARE(meter.peak.load(), 0);

        const std::unique_ptr<QProcess> player = playTone(3);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(meter.peak.load() > 300, 30000);
        player->kill();
        player->waitForFinished(3000);

        QVERIFY(destroyCapture(hardware, capture));
        QVERIFY(meter.longest.load() > 0);
        QVERIFY2(meter.longest.load() <= 512, qPrintable(QString::number(meter.longest.load())));
    }

    // The server goes away just as a stream is being made: the proxy forwards everything until the
    // first record-stream request, then closes both ends. The start fails as an unreachable server,
    // nothing of the streams outlives the connection (libpulse aborts on a stream used after its end),
    // and no callback runs, neither during the start nor after it.
    void aConnectionLostWhileAStreamConnectsFailsTheStart_data() { addProcedureKinds(); }
    void aConnectionLostWhileAStreamConnectsFailsTheStart()
    {
        QFETCH(int, processTaps);
        const QString socket = m_dir.filePath(QStringLiteral("direct-%1").arg(processTaps));
        // A socket without the shared ring channel, whose set-up passes descriptors that the proxy would
        // have to forward in step with the packets they belong to.
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                       QStringLiteral("auth-anonymous=1"), QStringLiteral("srbchannel=no"),
                       QStringLiteral("socket=") + socket}));
        test::PulseSocketProxy proxy(m_dir.filePath(QStringLiteral("proxy")), socket,
                                     test::PulseSocketProxy::kCreateRecordStream);
        QVERIFY(proxy.start());
        qputenv("PULSE_SERVER", proxy.address().toUtf8());
        const auto restoreAddress = qScopeGuard([this] { qputenv("PULSE_SERVER", m_server.address().toUtf8()); });
        PulseAudioHardware hardware;
        Players players;
        std::atomic<int> callbacks{0};
        TapCapture capture;
        QCOMPARE(startRowCapture(hardware, processTaps, &players, &capture, &callbacks), kAudioNoServer);
        QCOMPARE(proxy.cuts(), 1);
        QTest::qWait(300); // more than three periods of the assembled kind
        QCOMPARE(callbacks.load(), 0);
        QVERIFY(destroyCapture(hardware, capture));
    }

    void aLostServerEndsStreamsAndRenewsIds()
    {
        PulseAudioHardware hardware;
        const AudioObjectId before = sinkId(hardware);
        QVERIFY(before != 0);

        std::atomic<int> callbacks{0};
        TapCapture capture;
        QCOMPARE(startCapture(hardware, {sinkTap()}, &capture, &countCallback, &callbacks), kAudioOk);
        double rate = 0;
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::NominalSampleRate}, &rate), kAudioOk);
        QCOMPARE(rate, 44100.0);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > 0, 30000);

        int devicesChanged = 0;
        int aggregateEnded = 0;
        AudioListenerId devicesListener = 0, aliveListener = 0;
        QCOMPARE(hardware.addPropertyListener(kAudioSystemObject, {AudioProperty::Devices}, [&] { ++devicesChanged; },
                                              &devicesListener),
                 kAudioOk);
        QCOMPARE(hardware.addPropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive},
                                              [&] { ++aggregateEnded; }, &aliveListener),
                 kAudioOk);

        m_server.kill(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(aggregateEnded > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(devicesChanged > 0, 30000);
        const int callbacksAtLoss = callbacks.load();
        QList<AudioObjectId> devices;
        QCOMPARE(hardware.read(kAudioSystemObject, {AudioProperty::Devices}, &devices), kAudioNoServer);
        AudioObjectId anotherTap = 0;
        QCOMPARE(hardware.createTap(AudioTapDescription::globalExcluding({}), &anotherTap), kAudioNoServer);
        QTest::qWait(100);
        QCOMPARE(callbacks.load(), callbacksAtLoss);

        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        AudioObjectId after = 0;
        QTRY_VERIFY_WITH_TIMEOUT((after = sinkId(hardware)) != 0, 30000);
        QVERIFY(after != before);

        QCOMPARE(hardware.removePropertyListener(kAudioSystemObject, {AudioProperty::Devices}, devicesListener), kAudioOk);
        QCOMPARE(hardware.removePropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive}, aliveListener),
                 kAudioOk);
        QVERIFY(destroyCapture(hardware, capture));
    }

    // The server goes away and is back within a second: a call made meanwhile waits for it instead of
    // failing, and the aggregate of the old connection reads as no longer alive until its procedure is
    // started again; then it runs, as does a new aggregate over the same taps. (Process taps of the old
    // connection only have null buffers then: their ids ended with it.) A proxy in front of the server
    // plays the server that goes away, so it is back when the test says, however slowly the machine runs.
    void aShortRestartIsRiddenOut_data() { addProcedureKinds(); }
    void aShortRestartIsRiddenOut()
    {
        QFETCH(int, processTaps);
        const QString socket = m_dir.filePath(QStringLiteral("restarting-%1").arg(processTaps));
        // Without the shared ring channel, as the proxy wants (see above).
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                       QStringLiteral("auth-anonymous=1"), QStringLiteral("srbchannel=no"),
                       QStringLiteral("socket=") + socket}));
        test::PulseSocketProxy proxy(m_dir.filePath(QStringLiteral("restarting-proxy")), socket);
        QVERIFY(proxy.start());
        qputenv("PULSE_SERVER", proxy.address().toUtf8());
        const auto restoreAddress = qScopeGuard([this] { qputenv("PULSE_SERVER", m_server.address().toUtf8()); });
        PulseAudioHardware hardware;
        Players players;
        std::atomic<int> callbacks{0};
        TapCapture capture;
        QCOMPARE(startRowCapture(hardware, processTaps, &players, &capture, &callbacks), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > 0, 30000);
        int aggregateEnded = 0;
        AudioListenerId aliveListener = 0;
        QCOMPARE(hardware.addPropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive},
                                              [&] { ++aggregateEnded; }, &aliveListener),
                 kAudioOk);

        proxy.stopServing();
        QTRY_VERIFY_WITH_TIMEOUT(aggregateEnded > 0, 30000);
        // The call starts while nothing listens on the socket; the server answers again 200 ms later.
        std::atomic<bool> calling{false};
        std::atomic<AudioStatus> duringRestart{kAudioFailed};
        std::thread caller([&] {
            QList<AudioObjectId> devices;
            calling = true;
            duringRestart = hardware.read(kAudioSystemObject, {AudioProperty::Devices}, &devices);
        });
        while (!calling)
            std::this_thread::yield();
        proxy.serveAgainAfter(200);
        caller.join();
        QCOMPARE(duringRestart.load(), kAudioOk);

        quint32 alive = 1;
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 0u);
        QCOMPARE(hardware.removePropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive}, aliveListener),
                 kAudioOk);

        int before = callbacks.load();
        QCOMPARE(hardware.startDevice(capture.aggregate, capture.proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > before, 30000);
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 1u);
        QCOMPARE(hardware.stopDevice(capture.aggregate, capture.proc), kAudioOk);
        QCOMPARE(hardware.destroyIoProc(capture.aggregate, capture.proc), kAudioOk);
        QCOMPARE(hardware.destroyAggregateDevice(capture.aggregate), kAudioOk);

        before = callbacks.load();
        QCOMPARE(startAggregate(hardware, &capture, &countCallback, &callbacks), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > before, 30000);
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 1u);
        QVERIFY(destroyCapture(hardware, capture));
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioServer)
#include "tst_pulseaudioserver.moc"
