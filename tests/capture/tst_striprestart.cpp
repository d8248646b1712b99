// The strip in the top bar over an audio server of the test's own that is killed and back 400 ms
// later: once the picture has come to rest in the silence after the restart, sound played then brings
// it back to life by itself, without a restart of the program.
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/PrivatePulseServer.h"
#include "support/ScreenGrab.h"
#include "support/XdoTool.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using sonarglow::test::PrivatePulseServer;
using sonarglow::test::showsLivePixels;

class TestStripRestart : public QObject {
    Q_OBJECT

private slots:
    void thePictureComesBackAfterAServerRestart()
    {
        SONARGLOW_REQUIRE(sonarglow::test::PrivateDisplay::current()
                          ? sonarglow::test::PrivateDisplay::current()->problem()
                          : QStringLiteral("no display of the test's own"));
        SONARGLOW_REQUIRE(sonarglow::test::privateAudioServerProblem());
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.problem()));
        const QString tone = server.tone(1000, 30);
        QVERIFY(!tone.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        QProcess program;
        QProcessEnvironment environment = server.clientEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("SONARGLOW_FAKE_AUDIO"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("SONARGLOW_BINARY"));
        QVERIFY(program.waitForStarted());
        QRect strip;
        QTRY_VERIFY_WITH_TIMEOUT(!(strip = sonarglow::test::windowGeometry(QStringLiteral("com.quarrytone.sonarglow.status")))
                                      .isEmpty(),
                                 15000);
        std::unique_ptr<QProcess> player = server.play(tone, server.sinkName());
        QVERIFY(player);
        QVERIFY(showsLivePixels(strip));

        server.kill(SIGKILL);
        QVERIFY(server.launchAfter(400));
        QVERIFY2(server.ready(), qPrintable(server.problem()));
        // The player went with the server: silence, until the picture stands still.
        QTRY_VERIFY_WITH_TIMEOUT(!showsLivePixels(strip, 2000), 30000); // still for 2 s
        player = server.play(tone, server.sinkName());
        QVERIFY(player);
        QVERIFY(showsLivePixels(strip));
        QCOMPARE(program.state(), QProcess::Running);

        player->kill();
        player->waitForFinished(3000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }
};

SONARGLOW_TEST_MAIN_ON_PRIVATE_TOP_BAR(TestStripRestart)
#include "tst_striprestart.moc"
