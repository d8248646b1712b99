// A PulseAudio server of the test's own: a process tap follows its sink input to another sink, at the
// fixed rate and period of process taps; the server goes away and comes back: streams end, listeners
// hear it, calls fail with a clear status meanwhile, and the objects come back with new ids.
#include "platform/audio/PulseAudioHardware.h"
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"
#include "support/PulseSocketProxy.h"

#include <QProcess>
#include <QThread>
#include <QUuid>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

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

// A tap inside a one-tap aggregate with a running IO procedure, as the capture source builds it.
struct TapCapture {
    AudioObjectId tap = 0;
    AudioObjectId aggregate = 0;
    AudioIoProcId proc = 0;
};

// Another aggregate with its procedure over the capture's tap; the first failing status, else that of
// startDevice.
AudioStatus startAggregate(AudioHardware& hardware, TapCapture* capture, AudioIoFunction function, void* context)
{
    QString tapUid;
    AudioStatus status = hardware.read(capture->tap, {AudioProperty::TapUid}, &tapUid);
    AudioAggregateDescription description;
    description.uid = QUuid::createUuid().toString();
    description.taps = {{tapUid, false}};
    if (status == kAudioOk)
        status = hardware.createAggregateDevice(description, &capture->aggregate);
    if (status == kAudioOk)
        status = hardware.createIoProc(capture->aggregate, function, context, &capture->proc);
    return status == kAudioOk ? hardware.startDevice(capture->aggregate, capture->proc) : status;
}

AudioStatus startCapture(AudioHardware& hardware, const AudioTapDescription& tap, TapCapture* capture,
                         AudioIoFunction function, void* context)
{
    const AudioStatus status = hardware.createTap(tap, &capture->tap);
    return status == kAudioOk ? startAggregate(hardware, capture, function, context) : status;
}

// Stops and destroys what startCapture made; false when a call failed.
bool destroyCapture(AudioHardware& hardware, const TapCapture& capture)
{
    const AudioStatus stopped = hardware.stopDevice(capture.aggregate, capture.proc);
    const AudioStatus procGone = hardware.destroyIoProc(capture.aggregate, capture.proc);
    const AudioStatus aggregateGone = hardware.destroyAggregateDevice(capture.aggregate);
    const AudioStatus tapGone = hardware.destroyTap(capture.tap);
    return stopped == kAudioOk && procGone == kAudioOk && aggregateGone == kAudioOk && tapGone == kAudioOk;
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
        QCOMPARE(startCapture(hardware, description, &capture, &Meter::callback, &meter), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(meter.peak.load() > 300, 5000);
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
        QTRY_VERIFY_WITH_TIMEOUT(meter.callbacks.load() > callbacks + 10 && meter.peak.load() > 300, 5000);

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
        QCOMPARE(startCapture(hardware, AudioTapDescription::globalExcluding({}), &capture, &Meter::callback, &meter),
                 kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(meter.callbacks.load() > 10, 5000);
        QTest::qWait(1500); // more than a second of exact silence
        QCOMPARE(meter.peak.load(), 0);

        const std::unique_ptr<QProcess> player = playTone(3);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(meter.peak.load() > 300, 5000);
        player->kill();
        player->waitForFinished(3000);

        QVERIFY(destroyCapture(hardware, capture));
        QVERIFY(meter.longest.load() > 0);
        QVERIFY2(meter.longest.load() <= 512, qPrintable(QString::number(meter.longest.load())));
    }

    // The server goes away just as a stream is being made: the proxy forwards everything until the
    // record-stream request, then closes both ends. The start fails as an unreachable server, and
    // nothing of the stream outlives the connection (libpulse aborts on a stream used after its end).
    void aConnectionLostWhileAStreamConnectsFailsTheStart()
    {
        const QString direct = m_dir.filePath(QStringLiteral("direct"));
        // A socket without the shared ring channel, whose set-up passes descriptors that the proxy would
        // have to forward in step with the packets they belong to.
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                       QStringLiteral("auth-anonymous=1"), QStringLiteral("srbchannel=no"),
                       QStringLiteral("socket=") + direct}));
        test::PulseSocketProxy proxy(m_dir.filePath(QStringLiteral("proxy")), direct,
                                     test::PulseSocketProxy::kCreateRecordStream);
        QVERIFY(proxy.start());
        qputenv("PULSE_SERVER", proxy.address().toUtf8());
        {
            PulseAudioHardware hardware;
            std::atomic<int> callbacks{0};
            TapCapture capture;
            QCOMPARE(startCapture(hardware, sinkTap(), &capture, &countCallback, &callbacks), kAudioNoServer);
            QCOMPARE(proxy.cuts(), 1);
            QCOMPARE(callbacks.load(), 0);
            QVERIFY(destroyCapture(hardware, capture));
        }
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
    }

    void aLostServerEndsStreamsAndRenewsIds()
    {
        PulseAudioHardware hardware;
        const AudioObjectId before = sinkId(hardware);
        QVERIFY(before != 0);

        std::atomic<int> callbacks{0};
        TapCapture capture;
        QCOMPARE(startCapture(hardware, sinkTap(), &capture, &countCallback, &callbacks), kAudioOk);
        double rate = 0;
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::NominalSampleRate}, &rate), kAudioOk);
        QCOMPARE(rate, 44100.0);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > 0, 5000);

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
        QTRY_VERIFY_WITH_TIMEOUT(aggregateEnded > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(devicesChanged > 0, 5000);
        const int callbacksAtLoss = callbacks.load();
        QList<AudioObjectId> devices;
        QCOMPARE(hardware.read(kAudioSystemObject, {AudioProperty::Devices}, &devices), kAudioNoServer);
        AudioObjectId anotherTap = 0;
        QCOMPARE(hardware.createTap(AudioTapDescription::globalExcluding({}), &anotherTap), kAudioNoServer);
        QTest::qWait(100);
        QCOMPARE(callbacks.load(), callbacksAtLoss);

        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        AudioObjectId after = 0;
        QTRY_VERIFY_WITH_TIMEOUT((after = sinkId(hardware)) != 0, 10000);
        QVERIFY(after != before);

        QCOMPARE(hardware.removePropertyListener(kAudioSystemObject, {AudioProperty::Devices}, devicesListener), kAudioOk);
        QCOMPARE(hardware.removePropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive}, aliveListener),
                 kAudioOk);
        QVERIFY(destroyCapture(hardware, capture));
    }

    // The server is killed and back within a second: a call made meanwhile waits for it instead of
    // failing, the aggregate of the old connection reads as no longer alive, and a new aggregate over
    // the same tap captures again.
    void aShortRestartIsRiddenOut()
    {
        PulseAudioHardware hardware;
        std::atomic<int> callbacks{0};
        TapCapture capture;
        QCOMPARE(startCapture(hardware, sinkTap(), &capture, &countCallback, &callbacks), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > 0, 5000);
        int aggregateEnded = 0;
        AudioListenerId aliveListener = 0;
        QCOMPARE(hardware.addPropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive},
                                              [&] { ++aggregateEnded; }, &aliveListener),
                 kAudioOk);

        m_server.kill(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(aggregateEnded > 0, 5000);
        // The call starts while nothing listens on the socket; the server comes back 200 ms later.
        std::atomic<bool> calling{false};
        std::atomic<AudioStatus> duringRestart{kAudioFailed};
        std::thread caller([&] {
            QList<AudioObjectId> devices;
            calling = true;
            duringRestart = hardware.read(kAudioSystemObject, {AudioProperty::Devices}, &devices);
        });
        while (!calling)
            std::this_thread::yield();
        QThread::msleep(200);
        const bool restarted = m_server.start();
        caller.join();
        QVERIFY2(restarted, qPrintable(m_server.problem()));
        QCOMPARE(duringRestart.load(), kAudioOk);

        quint32 alive = 1;
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 0u);
        QCOMPARE(hardware.removePropertyListener(capture.aggregate, {AudioProperty::DeviceIsAlive}, aliveListener),
                 kAudioOk);
        QCOMPARE(hardware.stopDevice(capture.aggregate, capture.proc), kAudioOk);
        QCOMPARE(hardware.destroyIoProc(capture.aggregate, capture.proc), kAudioOk);
        QCOMPARE(hardware.destroyAggregateDevice(capture.aggregate), kAudioOk);

        const int before = callbacks.load();
        QCOMPARE(startAggregate(hardware, &capture, &countCallback, &callbacks), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > before, 5000);
        QCOMPARE(hardware.read(capture.aggregate, {AudioProperty::DeviceIsAlive}, &alive), kAudioOk);
        QCOMPARE(alive, 1u);
        QVERIFY(destroyCapture(hardware, capture));
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioServer)
#include "tst_pulseaudioserver.moc"
