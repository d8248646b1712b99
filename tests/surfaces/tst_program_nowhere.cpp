// The sonarglow program on a bare desktop (a display of its own without a window manager, a top bar, a
// status-notifier tray or a system tray): it says once what the desktop lacks, shows nothing at the top
// right over other windows, keeps running, and stops on Ctrl+C as anywhere else.
#include "support/HarnessCheck.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRun.h"
#include "support/XdoTool.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace sonarglow;

class ProgramNowhereTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SONARGLOW_REQUIRE(test::PrivateDisplay::current() ? test::PrivateDisplay::current()->problem()
                                                          : QStringLiteral("no display of the test's own"));
    }

    void saysWhatIsLackingAndRunsOn()
    {
        QTemporaryDir configHome;
        QVERIFY(configHome.isValid());
        QVERIFY(test::writePreferences(configHome.path(), "[app]\nwelcomeAtStartup=false\n"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SONARGLOW_FAKE_AUDIO", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_CONFIG_HOME", configHome.path());
        environment.insert("PULSE_SERVER", "unix:" + configHome.path() + "/no-audio-server");
        // No session bus, so no tray of the machine's own session can take the item.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");

        bool stripShown = true;
        const test::ProgramRun run = test::runProgramWithCue(
            {}, environment, 60000, "sonarglow: drawing in the status item", [&](QProcess& program) {
                // Past the strip's 600 ms check, with the program drawing as it would anywhere.
                QThread::msleep(1500);
                stripShown = !test::windowGeometry("com.quarrytone.sonarglow.status").isEmpty();
                ::kill(pid_t(program.processId()), SIGINT);
            });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!stripShown, "a window of the status item was mapped");
        const QString lacking = "sonarglow: the status item is not shown: this desktop has no status-notifier "
                                "tray, no top bar the item can sit in and no system tray; a panel with a "
                                "status-notifier tray, or a top bar, would show it";
        QCOMPARE(run.out.count(lacking), 1);
        QVERIFY2(!run.out.contains("could not create"), qPrintable(run.out));
        QVERIFY2(!run.out.contains("no room for it"), qPrintable(run.out));
    }
};

SONARGLOW_TEST_MAIN_ON_PRIVATE_DISPLAY(ProgramNowhereTest)
#include "tst_program_nowhere.moc"
