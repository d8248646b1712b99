// The microphone at the first run, over private servers like the harness's: one whose default source
// is a 1,100 Hz sine at 16 kHz, one without any input. With it the tone lands in band 15, as resampled
// to the capture's 48 kHz (band 20 if taken as 48 kHz unresampled), and the preference stays on; without
// it the preference is stored off.
#include "support/HarnessCheck.h"
#include "support/PrivatePulseServer.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using sonarglow::test::PrivatePulseServer;

namespace {

// What one --verify-audio run at a first start printed, and the microphone preference it left.
struct FirstRun {
    sonarglow::test::ProgramRun run;
    QVariant stored;
};

FirstRun verifyAtFirstStart(const PrivatePulseServer& server, const QString& folder)
{
    QProcessEnvironment environment = server.clientEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
    FirstRun first;
    first.run = sonarglow::test::runProgram({QStringLiteral("--verify-audio")}, environment, 40000);
    QSettings store(QDir(folder).filePath(QStringLiteral("config/Quarrytone/sonarglow.conf")), QSettings::IniFormat);
    first.stored = store.value(QStringLiteral("audio/inputEnabled"));
    return first;
}

} // namespace

class TestMicrophoneAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
    }

    void theToneOfTheMicrophoneIsHeardResampled()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        PrivatePulseServer server(QStringLiteral("mic_sink"));
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                              QStringLiteral("source_name=mic_sine"), QStringLiteral("rate=16000"),
                              QStringLiteral("frequency=1100")}));
        QVERIFY(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic_sine")}));
        const FirstRun first = verifyAtFirstStart(server, folder.path());
        QCOMPARE(first.run.exitCode, 0);
        const QStringList lines = sonarglow::test::linesOf(first.run.err);
        QVERIFY2(lines.filter(QRegularExpression("^sonarglow: listening to the input device as well \\(16000 Hz, \\d+ ch\\)$"))
                         .size() == 1,
                 qPrintable(first.run.err));
        const QStringList levels = lines.filter(QRegularExpression("^rms "));
        QCOMPARE(levels.size(), 20);
        // Once the analysis has settled, the microphone's tone is the loudest band.
        for (const QString& line : levels.mid(10))
            QVERIFY2(line.contains(QStringLiteral("loudest band 15 ")), qPrintable(line));
        QVERIFY(!first.stored.isValid() || first.stored.toBool());
    }

    void withoutAMicrophoneThePreferenceIsStoredOff()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        PrivatePulseServer server(QStringLiteral("mic_sink"));
        QVERIFY2(server.start(), qPrintable(server.problem()));
        QVERIFY(server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-source")}));
        const FirstRun first = verifyAtFirstStart(server, folder.path());
        QCOMPARE(first.run.exitCode, 0);
        QVERIFY2(first.run.err.contains(QStringLiteral("sonarglow: no input device to listen to")), qPrintable(first.run.err));
        QVERIFY(!first.run.err.contains(QStringLiteral("sonarglow: could not start input capture")));
        QCOMPARE(first.stored, QVariant(QStringLiteral("false")));
    }
};

QTEST_GUILESS_MAIN(TestMicrophoneAudio)
#include "tst_microphone_audio.moc"
