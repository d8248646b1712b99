#include "app/TerminationSignals.h"

#include <QSignalSpy>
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
        QVERIFY(received.wait(5000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
    }

    void secondSignalTakesTheDefaultAction()
    {
        TerminationSignals termination;
        QVERIFY(termination.isInstalled());
        QCOMPARE(::raise(SIGTERM), 0);
        struct sigaction current = {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_DFL);
        // SIGINT is still ours until it has been delivered once.
        QCOMPARE(::sigaction(SIGINT, nullptr, &current), 0);
        QVERIFY(current.sa_handler != SIG_DFL);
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
