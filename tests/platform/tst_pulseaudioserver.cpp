// A PulseAudio server of the test's own: a process tap follows its sink input to another sink; the
// server goes away and comes back: streams end, listeners hear it, calls fail with a clear status
// meanwhile, and the objects come back with new ids.
#include "platform/audio/PulseAudioHardware.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>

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

} // namespace

class TestPulseAudioServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;

    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    bool startServer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
        // No display: the server must not autolaunch a session bus that would outlive the test.
        environment.remove(QStringLiteral("DISPLAY"));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                        QStringLiteral("--enable-memfd=no"),
                        QStringLiteral("--load=module-null-sink sink_name=reconnect_sink rate=44100"),
                        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket()});
        if (!m_server.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !QFile::exists(socket()); ++i)
            QTest::qWait(50);
        return QFile::exists(socket());
    }

    void stopServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
        QFile::remove(socket());
    }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        return environment;
    }

    QString pactl(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(5000);
        return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
    }

    // Plays a 440 Hz tone of that many seconds into the private sink.
    bool playTone(QProcess& player, int seconds) const
    {
        const QString tone = m_dir.filePath(QStringLiteral("tone-%1.wav").arg(seconds));
        if (QProcess::execute(QStringLiteral("sox"),
                              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                               QStringLiteral("2"), tone, QStringLiteral("synth"), QString::number(seconds),
                               QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")})
            != 0)
            return false;
        player.setProcessEnvironment(clientEnvironment());
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("reconnect_sink"), tone});
        return player.waitForStarted(3000);
    }

    // Stops and destroys a capture made of one tap, its aggregate and one procedure.
    static void endCapture(AudioHardware& hardware, AudioObjectId tap, AudioObjectId aggregate, AudioIoProcId proc)
    {
        QCOMPARE(hardware.stopDevice(aggregate, proc), kAudioOk);
        QCOMPARE(hardware.destroyIoProc(aggregate, proc), kAudioOk);
        QCOMPARE(hardware.destroyAggregateDevice(aggregate), kAudioOk);
        QCOMPARE(hardware.destroyTap(tap), kAudioOk);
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
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QFAIL("this test needs the pulseaudio server program");
        QVERIFY(m_dir.isValid());
        QVERIFY(startServer());
        qputenv("PULSE_SERVER", QByteArray("unix:") + socket().toUtf8());
    }

    void cleanupTestCase() { stopServer(); }

    void aProcessTapFollowsItsInputToAnotherSink()
    {
        QVERIFY(!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=moved_sink")})
                     .isEmpty());
        QProcess player;
        QVERIFY(playTone(player, 10));

        PulseAudioHardware hardware;
        QList<AudioObjectId> processes;
        QTRY_VERIFY_WITH_TIMEOUT(
            hardware.read(kAudioSystemObject, {AudioProperty::ProcessObjectList}, &processes) == kAudioOk
                && !processes.isEmpty(),
            5000);
        AudioTapDescription description = AudioTapDescription::mixdownOf({processes.first()});
        description.name = QStringLiteral("sonarglow Meter");
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QCOMPARE(hardware.createTap(description, &tap), kAudioOk);
        QString tapUid;
        QCOMPARE(hardware.read(tap, {AudioProperty::TapUid}, &tapUid), kAudioOk);
        AudioAggregateDescription aggregateDescription;
        aggregateDescription.uid = QStringLiteral("meter.aggregate");
        aggregateDescription.taps = {{tapUid, false}};
        QCOMPARE(hardware.createAggregateDevice(aggregateDescription, &aggregate), kAudioOk);
        Meter meter;
        QCOMPARE(hardware.createIoProc(aggregate, &Meter::callback, &meter, &proc), kAudioOk);
        QCOMPARE(hardware.startDevice(aggregate, proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(meter.peak.load() > 300, 5000);

        const QString inputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        const QString index = inputs.section(QLatin1Char('\t'), 0, 0).trimmed();
        QVERIFY2(!index.isEmpty(), qPrintable(inputs));
        pactl({QStringLiteral("move-sink-input"), index, QStringLiteral("moved_sink")});
        QTest::qWait(300);
        meter.peak = 0;
        const int callbacks = meter.callbacks.load();
        QTRY_VERIFY_WITH_TIMEOUT(meter.callbacks.load() > callbacks + 10 && meter.peak.load() > 300, 5000);

        player.kill();
        player.waitForFinished(3000);
        endCapture(hardware, tap, aggregate, proc);
    }

    void soundAfterLongSilenceStillArrives()
    {
        // In long silence the stream asks the server for longer fragments; the first sound brings the
        // short ones back, and no callback ever carries more than the procedure's buffer frame size.
        PulseAudioHardware hardware;
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QCOMPARE(hardware.createTap(AudioTapDescription::globalExcluding({}), &tap), kAudioOk);
        QString tapUid;
        QCOMPARE(hardware.read(tap, {AudioProperty::TapUid}, &tapUid), kAudioOk);
        AudioAggregateDescription aggregateDescription;
        aggregateDescription.uid = QStringLiteral("quiet.aggregate");
        aggregateDescription.taps = {{tapUid, false}};
        QCOMPARE(hardware.createAggregateDevice(aggregateDescription, &aggregate), kAudioOk);
        Meter meter;
        QCOMPARE(hardware.createIoProc(aggregate, &Meter::callback, &meter, &proc), kAudioOk);
        QCOMPARE(hardware.startDevice(aggregate, proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(meter.callbacks.load() > 10, 5000);
        QTest::qWait(1500); // more than a second of exact silence
        QCOMPARE(meter.peak.load(), 0);

        QProcess player;
        QVERIFY(playTone(player, 3));
        QTRY_VERIFY_WITH_TIMEOUT(meter.peak.load() > 300, 5000);
        player.kill();
        player.waitForFinished(3000);

        endCapture(hardware, tap, aggregate, proc);
        QVERIFY(meter.longest.load() > 0);
        QVERIFY2(meter.longest.load() <= 512, qPrintable(QString::number(meter.longest.load())));
    }

    void aLostServerEndsStreamsAndRenewsIds()
    {
        PulseAudioHardware hardware;
        const AudioObjectId before = sinkId(hardware);
        QVERIFY(before != 0);

        AudioTapDescription description = AudioTapDescription::deviceExcluding({}, QStringLiteral("reconnect_sink"), 0);
        description.name = QStringLiteral("sonarglow reconnect");
        AudioObjectId tap = 0, aggregate = 0;
        AudioIoProcId proc = 0;
        QCOMPARE(hardware.createTap(description, &tap), kAudioOk);
        QString tapUid;
        QCOMPARE(hardware.read(tap, {AudioProperty::TapUid}, &tapUid), kAudioOk);
        AudioAggregateDescription aggregateDescription;
        aggregateDescription.uid = QStringLiteral("reconnect.aggregate");
        aggregateDescription.taps = {{tapUid, false}};
        QCOMPARE(hardware.createAggregateDevice(aggregateDescription, &aggregate), kAudioOk);
        double rate = 0;
        QCOMPARE(hardware.read(aggregate, {AudioProperty::NominalSampleRate}, &rate), kAudioOk);
        QCOMPARE(rate, 44100.0);
        std::atomic<int> callbacks{0};
        QCOMPARE(hardware.createIoProc(aggregate, &countCallback, &callbacks, &proc), kAudioOk);
        QCOMPARE(hardware.startDevice(aggregate, proc), kAudioOk);
        QTRY_VERIFY_WITH_TIMEOUT(callbacks.load() > 0, 5000);

        int devicesChanged = 0;
        int aggregateEnded = 0;
        AudioListenerId devicesListener = 0, aliveListener = 0;
        QCOMPARE(hardware.addPropertyListener(kAudioSystemObject, {AudioProperty::Devices}, [&] { ++devicesChanged; },
                                              &devicesListener),
                 kAudioOk);
        QCOMPARE(hardware.addPropertyListener(aggregate, {AudioProperty::DeviceIsAlive}, [&] { ++aggregateEnded; },
                                              &aliveListener),
                 kAudioOk);

        stopServer();
        QTRY_VERIFY_WITH_TIMEOUT(aggregateEnded > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(devicesChanged > 0, 5000);
        const int callbacksAtLoss = callbacks.load();
        QList<AudioObjectId> devices;
        QCOMPARE(hardware.read(kAudioSystemObject, {AudioProperty::Devices}, &devices), kAudioNoServer);
        AudioObjectId anotherTap = 0;
        QCOMPARE(hardware.createTap(AudioTapDescription::globalExcluding({}), &anotherTap), kAudioNoServer);
        QTest::qWait(100);
        QCOMPARE(callbacks.load(), callbacksAtLoss);

        QVERIFY(startServer());
        AudioObjectId after = 0;
        QTRY_VERIFY_WITH_TIMEOUT((after = sinkId(hardware)) != 0, 10000);
        QVERIFY(after != before);

        QCOMPARE(hardware.removePropertyListener(kAudioSystemObject, {AudioProperty::Devices}, devicesListener), kAudioOk);
        QCOMPARE(hardware.removePropertyListener(aggregate, {AudioProperty::DeviceIsAlive}, aliveListener), kAudioOk);
        endCapture(hardware, tap, aggregate, proc);
    }
};

QTEST_GUILESS_MAIN(TestPulseAudioServer)
#include "tst_pulseaudioserver.moc"
