#include "capture/AudioController.h"
#include "platform/audio/AudioClock.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QSignalSpy>
#include <QTest>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

// The controller makes its source over the process-wide hardware, which each test replaces first.
class TestAudioController : public QObject {
    Q_OBJECT

    std::unique_ptr<Sim> m_hw;

    // Counts from the creation of the hardware in init(), so a test that starts more than once
    // compares differences.
    int tapsCreated() const { return int(m_hw->trace().count(QStringLiteral("createTap"))); }

private slots:
    void init()
    {
        // Qt Test calls init() before each row of a table too, so no injected fault or trace
        // reaches the next row.
        m_hw = std::make_unique<Sim>();
        const AudioObjectId speakers =
            m_hw->addDevice(Sim::DeviceSpec::output(QStringLiteral("speakers"), QStringLiteral("Speakers")));
        m_hw->setDefaultOutputDevice(speakers);
        // Only the address is handed over; m_hw stays the owner.
        AudioHardware::setInstance(m_hw.get());
        AudioClock::setInstance(&m_hw->clock());
    }

    void cleanup()
    {
        // The process-wide pointers are cleared before the hardware goes, or they would point at a
        // destroyed object.
        AudioHardware::setInstance(nullptr);
        AudioClock::setInstance(nullptr);
        m_hw.reset();
    }

    // startFault is 0 for none, 1 for a refused tap and 2 for a refused aggregate. A sourceReport
    // of -1 means that the source reports nothing. The last column counts the permissionChanged
    // signals, the one from start() included.
    void permissionFollowsTheTable_data()
    {
        QTest::addColumn<int>("startFault");
        QTest::addColumn<int>("sourceReport");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("emitted");
        QTest::newRow("start succeeds") << 0 << -1 << int(PermissionState::Probing) << 1;
        QTest::newRow("tap refused") << 1 << -1 << int(PermissionState::LikelyDenied) << 1;
        QTest::newRow("no aggregate") << 2 << -1 << int(PermissionState::LikelyDenied) << 1;
        // Two signals: Probing from start(), then the report of the source.
        QTest::newRow("source reports unsupported") << 0 << 4 << int(PermissionState::Unsupported) << 2;
        QTest::newRow("source reports likely denied") << 0 << 3 << int(PermissionState::LikelyDenied) << 2;
        QTest::newRow("source's probing is ignored") << 0 << 1 << int(PermissionState::Probing) << 1;
        // The source cannot grant anything; that is left to evaluatePermission(), so the state
        // stays and no second signal comes.
        QTest::newRow("source's granted is ignored") << 0 << 2 << int(PermissionState::Probing) << 1;
    }

    void permissionFollowsTheTable()
    {
        QFETCH(int, startFault);
        QFETCH(int, sourceReport);
        QFETCH(int, expected);
        QFETCH(int, emitted);
        if (startFault == 1) {
            m_hw->failCall(Sim::Call::CreateTap, 13);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not capture the whole mix of Speakers (13)");
        } else if (startFault == 2) {
            m_hw->failCall(Sim::Call::CreateAggregateDevice, 13);
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (13)");
            QTest::ignoreMessage(QtInfoMsg, "sonarglow: the capture delivered nothing within 1.5 s; trying again clocked by the output device");
            QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not open a capture stream (13)");
        }
        AudioController controller;
        QCOMPARE(controller.permission(), PermissionState::Unknown);
        QSignalSpy changed(&controller, &AudioController::permissionChanged);
        QCOMPARE(controller.start(), startFault == 0);
        if (sourceReport >= 0)
            emit controller.source()->permissionStateChanged(sourceReport);
        QCOMPARE(int(controller.permission()), expected);
        QCOMPARE(changed.count(), emitted);
        QCOMPARE(changed.last().at(0).toInt(), expected);
        controller.stop();
        QCOMPARE(int(controller.permission()), expected);
    }

    void grantedOnlyAtThePollAfterAudioWasHeard()
    {
        AudioController controller;
        QSignalSpy format(&controller, &AudioController::formatChanged);
        QVERIFY(controller.start());
        QCOMPARE(format.count(), 1);
        QCOMPARE(format.at(0).at(1).toUInt(), 1u);
        // A poll with nothing heard must not grant, however well the start went.
        controller.evaluatePermission();
        QCOMPARE(controller.permission(), PermissionState::Probing);
        // A run of 12 means silence, so it does not count as heard; only a run of 0 does below.
        controller.noteSilenceRun(12);
        controller.evaluatePermission();
        QCOMPARE(controller.permission(), PermissionState::Probing);
        controller.noteSilenceRun(0);
        // Hearing sound changes nothing by itself; the state waits for the poll.
        QCOMPARE(controller.permission(), PermissionState::Probing);
        controller.evaluatePermission();
        QCOMPARE(controller.permission(), PermissionState::Granted);
        // A later start clears what was heard.
        controller.stop();
        QVERIFY(controller.start());
        QCOMPARE(controller.permission(), PermissionState::Probing);
        controller.evaluatePermission();
        QCOMPARE(controller.permission(), PermissionState::Probing);
    }

    void thePollTimerGrants()
    {
        AudioController controller;
        QVERIFY(controller.start());
        controller.noteSilenceRun(0);
        QTRY_COMPARE_WITH_TIMEOUT(controller.permission(), PermissionState::Granted, 30000);
    }

    void retriesGoInStages()
    {
        AudioController controller;
        QVERIFY(controller.start());
        controller.noteSilenceRun(0);
        controller.evaluatePermission();
        QCOMPARE(controller.permission(), PermissionState::Granted);
        const int taps = tapsCreated();

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: checking the capture again (restarting it)");
        controller.retryAfterGrant();
        QCOMPARE(tapsCreated(), taps + 1);
        QCOMPARE(controller.permission(), PermissionState::Probing);
        // What was heard is kept: the next poll grants again.
        controller.evaluatePermission();
        QCOMPARE(controller.permission(), PermissionState::Granted);

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: still silent; starting the capture afresh");
        controller.retryAfterGrant();
        QCOMPARE(tapsCreated(), taps + 2);

        QTest::ignoreMessage(QtInfoMsg, "sonarglow: still silent after starting the capture afresh; a restart of sonarglow is needed");
        controller.retryAfterGrant();
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: still silent after starting the capture afresh; a restart of sonarglow is needed");
        controller.retryAfterGrant();
        QCOMPARE(tapsCreated(), taps + 2);
        QCOMPARE(controller.retries(), 4);
        QCOMPARE(controller.permission(), PermissionState::Probing);
        QVERIFY(controller.source()->isRunning());
    }

    // Started before any sound server: likely denied, but the source says why; once a server answers the
    // source starts by itself, and the controller probes again as after the permission command, with
    // no retry counted and none of its lines logged.
    void aServerThatAppearsLaterIsProbedAgain()
    {
        m_hw->failCall(Sim::Call::CreateTap, kAudioNoServer);
        m_hw->failProperty(0, AudioProperty::Devices, kAudioNoServer);
        AudioController controller;
        QSignalSpy changed(&controller, &AudioController::permissionChanged);
        QTest::ignoreMessage(QtWarningMsg, "sonarglow: could not start the capture: no sound server is reachable (1001)");
        QVERIFY(!controller.start());
        QCOMPARE(controller.permission(), PermissionState::LikelyDenied);
        QVERIFY(controller.source()->soundServerUnreachable());

        m_hw->clearFailures();
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: a sound server answers; starting the capture");
        QTRY_COMPARE_WITH_TIMEOUT(controller.permission(), PermissionState::Probing, 30000);
        QVERIFY(controller.source()->isRunning());
        QCOMPARE(controller.retries(), 0);
        QCOMPARE(changed.count(), 2);
        // Its poll runs again: what is heard now grants.
        controller.noteSilenceRun(0);
        QTRY_COMPARE_WITH_TIMEOUT(controller.permission(), PermissionState::Granted, 30000);
    }

    void twoRequestsAreAnsweredTogetherOnce()
    {
        AudioController controller;
        QVERIFY(controller.start());
        // No desktop here has a capture privacy page, so both answers come at the next pass of the loop.
        controller.requestPermission();
        controller.requestPermission();
        QCOMPARE(controller.retries(), 0);
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: checking the capture again (restarting it)");
        QTest::ignoreMessage(QtInfoMsg, "sonarglow: still silent; starting the capture afresh");
        QTRY_COMPARE_WITH_TIMEOUT(controller.retries(), 2, 30000);
        QTest::qWait(50);
        QCOMPARE(controller.retries(), 2);
    }

    void aLateAnswerDoesNotReachAGoneController()
    {
        {
            // The inner scope destroys the controller while its request is still pending.
            AudioController controller;
            controller.requestPermission();
        }
        QTest::qWait(20); // the pending answer finds no controller and does nothing
    }
};

QTEST_MAIN(TestAudioController)
#include "tst_audiocontroller.moc"
