#include "app/TerminationSignals.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace sonarglow;

class TestTerminationSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalReachesTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void signalReachesTheEventLoop()
    {
        QFETCH(int, signalNumber);
        TerminationSignals termination;
        QVERIFY(termination.isInstalled());
        QSignalSpy received(&termination, &TerminationSignals::received);
        QCOMPARE(::raise(signalNumber), 0);
        // The handler only wrote to the pipe; the signal arrives through the event loop.
        QCOMPARE(received.count(), 0);
        QVERIFY(received.wait(30000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
    }

    void secondSignalSoonAfterIsTheSameRequest()
    {
        TerminationSignals termination;
        QVERIFY(termination.isInstalled());
        QSignalSpy received(&termination, &TerminationSignals::received);
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(::raise(SIGINT), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        // The handler has run for all three before raise() returned; the loop reads them in one go.
        QVERIFY(received.wait(30000));
        QCOMPARE(received.count(), 1);
        for (int signalNumber : {SIGTERM, SIGINT}) {
            struct sigaction current = {};
            QCOMPARE(::sigaction(signalNumber, nullptr, &current), 0);
            QVERIFY(current.sa_handler != SIG_DFL);
        }
    }

    // A second signal during the stop is the same request; one that comes once the stop has run for
    // the grace time ends the process at once.
    void secondSignalDuringTheStop_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("late");
        QTest::newRow("SIGTERM twice, 10 ms apart") << SIGTERM << SIGTERM << false;
        QTest::newRow("SIGINT, then SIGTERM 10 ms later") << SIGINT << SIGTERM << false;
        QTest::newRow("SIGTERM, then SIGTERM past the grace") << SIGTERM << SIGTERM << true;
        QTest::newRow("SIGTERM, then SIGINT past the grace") << SIGTERM << SIGINT << true;
    }

    void secondSignalDuringTheStop()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, late);
        QProcess helper;
        // A stop that the later signal finds running.
        const qint64 stopMs = late ? TerminationSignals::kStopGraceMs + 60000 : 1000;
        helper.start(qEnvironmentVariable("SONARGLOW_TERMINATION_HELPER"), {QString::number(stopMs)});
        QVERIFY(helper.waitForStarted(30000));
        QVERIFY(helper.waitForReadyRead(30000));
        QCOMPARE(helper.readLine(), QByteArray("ready\n"));
        const pid_t pid = pid_t(helper.processId());
        QCOMPARE(::kill(pid, first), 0);
        if (!late) {
            QThread::msleep(10);
            QCOMPARE(::kill(pid, second), 0);
            QVERIFY(helper.waitForFinished(60000));
            QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
            QCOMPARE(helper.exitCode(), 0);
            QCOMPARE(helper.readAll(), QByteArray("stopping\nrequests 1\n"));
            return;
        }
        // Counted from when the stop is known to run, so a slow start of the helper cannot make the
        // second signal early.
        QVERIFY(helper.waitForReadyRead(30000));
        QCOMPARE(helper.readLine(), QByteArray("stopping\n"));
        QThread::msleep(TerminationSignals::kStopGraceMs + 500);
        QCOMPARE(::kill(pid, second), 0);
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper.exitCode(), second);
    }

    void destructionRestoresTheDefaults()
    {
        {
            TerminationSignals termination;
            QVERIFY(termination.isInstalled());
        }
        struct sigaction current = {};
        QCOMPARE(::sigaction(SIGINT, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_DFL);
        // A new instance can be made after the old one is gone.
        TerminationSignals again;
        QVERIFY(again.isInstalled());
    }

    // Last: a one-shot mode's mark holds for the rest of the process.
    void aOneShotModeCutShortEndsWithAFailure()
    {
        QCOMPARE(TerminationSignals::statusAfterSignal(), 0);
        TerminationSignals::markOneShotMode();
        QCOMPARE(TerminationSignals::statusAfterSignal(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
