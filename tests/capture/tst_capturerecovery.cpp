// The capture source over a PulseAudio server of the test's own, as the desktop treats it: the server
// goes away briefly, stays away, or the tapped sink is unloaded mid-run and loaded again.
#include "capture/TapCaptureSource.h"
#include "platform/audio/PulseAudioHardware.h"
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"
#include "support/PulseSocketProxy.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

using namespace sonarglow;
using sonarglow::test::PrivatePulseServer;
using sonarglow::test::PulseSocketProxy;

namespace {

// The harness's null sink and its server, as the capture names them.
const QRegularExpression kWholeMix(QStringLiteral("^the whole mix of Null Output on PulseAudio \\d+(\\.\\d+)*$"));
const QRegularExpression kDockSink(QStringLiteral("^the output Null Output on PulseAudio \\d+(\\.\\d+)*$"));

// The loudest sample the ring holds now, after draining it.
float drainedPeak(SampleRing& ring)
{
    std::vector<float> samples(SampleRing::kCapacity);
    const auto count = ring.drain(samples.data(), SampleRing::kCapacity);
    float peak = 0;
    for (std::size_t i = 0; i < std::size_t(count); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

} // namespace

class TestCaptureRecovery : public QObject {
    Q_OBJECT

    PrivatePulseServer m_server;
    QTemporaryDir m_dir;
    QString m_tone;

    // A source over a hardware of its own, started.
    struct Capture {
        PulseAudioHardware hardware;
        TapCaptureSource source{nullptr, &hardware};
    };

private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        QVERIFY(!(m_tone = m_server.tone(1000, 20)).isEmpty());
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
    }

    void init()
    {
        if (!m_server.isRunning())
            QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
    }

    // The server goes away and answers again at once or 400 ms later: the rebuild 250 ms after the loss
    // waits for it, then builds a new aggregate with a new epoch, and what is played afterwards is
    // captured. A proxy in front of the server plays the server that goes away: it ends every connection
    // and refuses new ones for exactly that long, so the outage is short however slowly the machine runs.
    void aShortRestartIsRiddenOut_data()
    {
        QTest::addColumn<int>("awayMs");
        QTest::newRow("back at once") << 0;
        QTest::newRow("away for 400 ms") << 400;
    }

    void aShortRestartIsRiddenOut()
    {
        QFETCH(int, awayMs);
        // A socket without the shared ring channel, whose set-up passes descriptors that the proxy would
        // have to forward in step with the packets they belong to.
        const QString socket = m_dir.filePath(QStringLiteral("direct-%1").arg(awayMs));
        QVERIFY(m_server.pactl({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                                QStringLiteral("auth-anonymous=1"), QStringLiteral("srbchannel=no"),
                                QStringLiteral("socket=") + socket}));
        PulseSocketProxy proxy(m_dir.filePath(QStringLiteral("proxy")), socket);
        QVERIFY(proxy.start());
        qputenv("PULSE_SERVER", proxy.address().toUtf8());
        const auto restoreAddress = qScopeGuard([this] { qputenv("PULSE_SERVER", m_server.address().toUtf8()); });
        Capture capture;
        QVERIFY(capture.source.start());
        const uint epoch = capture.source.formatEpoch();
        QSignalSpy format(&capture.source, &AudioSource::formatChanged);
        QSignalSpy restarted(&capture.source, &AudioSource::captureRestarted);

        proxy.stopServing();
        proxy.serveAgainAfter(awayMs);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("the output device changed; restarting the capture")));
        QTRY_VERIFY_WITH_TIMEOUT(capture.source.formatEpoch() > epoch, 30000);
        QVERIFY(capture.source.isRunning());
        QVERIFY2(kWholeMix.match(capture.source.captureDescription()).hasMatch(), qPrintable(capture.source.captureDescription()));
        QCOMPARE(format.last().at(1).toUInt(), capture.source.formatEpoch());
        // Ridden out: never lost, so nothing had to start again.
        QCOMPARE(restarted.count(), 0);
        QVERIFY(hearsTheTone(capture));
    }

    // A server that stays away: the rebuild gives up after its wait, the source is lost and says why,
    // asks again on its back-off, and once the server is back it captures again by itself.
    void aServerThatStaysAwayIsCapturedWhenBack()
    {
        Capture capture;
        QVERIFY(capture.source.start());
        QSignalSpy restarted(&capture.source, &AudioSource::captureRestarted);
        m_server.kill(SIGKILL);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("the output device changed; restarting the capture")));
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream: no sound server is reachable (1001)");
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream: no sound server is reachable (1001)");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: capture lost: no sound server is reachable; capturing again once one answers");
        QTRY_VERIFY_WITH_TIMEOUT(!capture.source.isRunning(), 30000);
        QCOMPARE(capture.source.captureDescription(), QStringLiteral("lost: no sound server is reachable"));
        QVERIFY(capture.source.soundServerUnreachable());

        QTest::qWait(3000);
        const uint epoch = capture.source.formatEpoch();
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: a sound server answers again; restarting the capture");
        // The longest pause between two looks is 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 30000);
        QVERIFY(capture.source.isRunning());
        QVERIFY(!capture.source.soundServerUnreachable());
        QVERIFY(capture.source.formatEpoch() > epoch);
        QVERIFY2(kWholeMix.match(capture.source.captureDescription()).hasMatch(), qPrintable(capture.source.captureDescription()));
        QVERIFY(hearsTheTone(capture));
    }

    // The tapped sink, at the rate of the default one, is unloaded mid-run: the source is lost and says
    // so, rather than running on without callbacks; loaded again under its name, it is captured again.
    void aVanishedTappedSinkIsCapturedWhenBack()
    {
        const int module = m_server.addSink(QStringLiteral("dock_sink"), 48000);
        QVERIFY(module >= 0);
        Capture capture;
        QVERIFY(capture.source.setSourceDeviceUid(QStringLiteral("dock_sink")));
        QVERIFY(capture.source.start());
        QVERIFY2(kDockSink.match(capture.source.captureDescription()).hasMatch(), qPrintable(capture.source.captureDescription()));
        QSignalSpy restarted(&capture.source, &AudioSource::captureRestarted);

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: the output device changed; restarting the capture (48000 -> 48000 Hz)");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: capture lost: the output dock_sink went away; capturing it again when it is back");
        QVERIFY(m_server.pactl({QStringLiteral("unload-module"), QString::number(module)}));
        QTRY_VERIFY_WITH_TIMEOUT(!capture.source.isRunning(), 30000);
        QCOMPARE(capture.source.captureDescription(), QStringLiteral("lost: the output dock_sink went away"));

        const uint epoch = capture.source.formatEpoch();
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: output dock_sink is back; capturing it again");
        QVERIFY(m_server.addSink(QStringLiteral("dock_sink"), 48000) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 30000);
        QVERIFY(capture.source.isRunning());
        QVERIFY(capture.source.formatEpoch() > epoch);
        QVERIFY2(kDockSink.match(capture.source.captureDescription()).hasMatch(), qPrintable(capture.source.captureDescription()));
        QVERIFY(hearsTheTone(capture, QStringLiteral("dock_sink")));
    }

private:
    // A tone played on the sink (the server's own by default) reaches the ring.
    bool hearsTheTone(Capture& capture, const QString& sink = QString())
    {
        drainedPeak(*capture.source.ring());
        const std::unique_ptr<QProcess> player = m_server.play(m_tone, sink.isEmpty() ? m_server.sinkName() : sink);
        if (!player)
            return false;
        // Each look drains the ring, so the loudest sample is kept across the looks.
        float peak = 0;
        const bool heard = QTest::qWaitFor(
            [&] { return (peak = std::max(peak, drainedPeak(*capture.source.ring()))) > 0.3f; }, 10000);
        player->kill();
        player->waitForFinished(3000);
        return heard;
    }
};

QTEST_GUILESS_MAIN(TestCaptureRecovery)
#include "tst_capturerecovery.moc"
