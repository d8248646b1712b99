// The capture source over a PulseAudio server of the test's own, as the desktop treats it: the server
// restarts, stays away, or the tapped sink is unloaded mid-run.
#include "capture/TapCaptureSource.h"
#include "platform/audio/PulseAudioHardware.h"
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <csignal>

using namespace sonarglow;
using sonarglow::test::PrivatePulseServer;

namespace {

const QString kLost = QStringLiteral("lost the audio device and could not rebuild");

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
        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        QVERIFY(!(m_tone = m_server.tone(1000, 20)).isEmpty());
        qputenv("PULSE_SERVER", m_server.address().toUtf8());
    }

    void init()
    {
        if (!m_server.isRunning())
            QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
    }

    // The server dies and is back 400 ms later: the rebuild 250 ms after the loss waits for it, then
    // builds a new aggregate with a new epoch, and what is played afterwards is captured.
    void aShortRestartIsRiddenOut_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("killed") << SIGKILL;
        QTest::newRow("terminated") << SIGTERM;
    }

    void aShortRestartIsRiddenOut()
    {
        QFETCH(int, signalNumber);
        Capture capture;
        QVERIFY(capture.source.start());
        const uint epoch = capture.source.formatEpoch();
        QSignalSpy format(&capture.source, &AudioSource::formatChanged);

        m_server.kill(signalNumber);
        QVERIFY(m_server.launchAfter(400));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("output device changed, rebuilding")));
        QTRY_VERIFY_WITH_TIMEOUT(capture.source.formatEpoch() > epoch, 5000);
        QVERIFY2(m_server.ready(), qPrintable(m_server.problem()));
        QVERIFY(capture.source.isRunning());
        QCOMPARE(capture.source.captureDescription(), QStringLiteral("tap-only aggregate"));
        QCOMPARE(format.last().at(1).toUInt(), capture.source.formatEpoch());

        drainedPeak(*capture.source.ring());
        const std::unique_ptr<QProcess> player = m_server.play(m_tone, m_server.sinkName());
        QVERIFY(player);
        // Each look drains the ring, so the loudest sample is kept across the looks.
        float peak = 0;
        QTRY_VERIFY_WITH_TIMEOUT((peak = std::max(peak, drainedPeak(*capture.source.ring()))) > 0.3f, 5000);
        player->kill();
        player->waitForFinished(3000);
    }

    // A server that stays away: the rebuild gives up after its wait and the source is lost; once the
    // server is back, a restart of the source (the menu's permission command) captures again.
    void aServerThatStaysAwayEndsLost()
    {
        Capture capture;
        QVERIFY(capture.source.start());
        m_server.kill(SIGKILL);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("output device changed, rebuilding")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("AudioHardwareCreateAggregateDevice failed")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("AudioHardwareCreateAggregateDevice failed")));
        QTRY_VERIFY_WITH_TIMEOUT(!capture.source.isRunning(), 5000);
        QCOMPARE(capture.source.captureDescription(), kLost);

        QVERIFY2(m_server.start(), qPrintable(m_server.problem()));
        const quint64 callbacks = capture.source.callbackCount();
        capture.source.stop();
        QVERIFY(capture.source.start());
        QTRY_VERIFY_WITH_TIMEOUT(capture.source.callbackCount() > callbacks, 5000);
    }

    // The tapped sink, at the rate of the default one, is unloaded mid-run: the source is lost and says
    // so, rather than running on without callbacks.
    void aVanishedTappedSinkIsLost()
    {
        const int module = m_server.addSink(QStringLiteral("dock_sink"), 48000);
        QVERIFY(module >= 0);
        Capture capture;
        QVERIFY(capture.source.setSourceDeviceUid(QStringLiteral("dock_sink")));
        QVERIFY(capture.source.start());
        QCOMPARE(capture.source.captureDescription(), QStringLiteral("tap-only aggregate — device dock_sink"));

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: output device changed, rebuilding aggregate (48000 -> 48000 Hz)");
        QVERIFY(m_server.pactl({QStringLiteral("unload-module"), QString::number(module)}));
        QTRY_VERIFY_WITH_TIMEOUT(!capture.source.isRunning(), 5000);
        QCOMPARE(capture.source.captureDescription(), kLost);
    }
};

QTEST_GUILESS_MAIN(TestCaptureRecovery)
#include "tst_capturerecovery.moc"
