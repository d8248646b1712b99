#include "capture/AudioCapturePermission.h"

#include <QGuiApplication>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

using namespace sonarglow;

namespace {

void count(void* context)
{
    ++*static_cast<int*>(context);
}

} // namespace

class TestAudioCapturePermission : public QObject {
    Q_OBJECT

    // Makes the application inactive, then active again, as the window system would.
    static void activateAgain()
    {
        QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationInactive);
        QWindowSystemInterface::flushWindowSystemEvents();
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationActive);
        QWindowSystemInterface::flushWindowSystemEvents();
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    }

private slots:
    void eachRegistrationFiresOnceAtTheNextActivation()
    {
        int first = 0;
        int second = 0;
        AudioCapturePermission::notifyOnNextActivation(&count, &first);
        AudioCapturePermission::notifyOnNextActivation(&count, &second);
        AudioCapturePermission::notifyOnNextActivation(nullptr, &first);
        QCOMPARE(first + second, 0);
        activateAgain();
        QTRY_COMPARE(first, 1);
        QCOMPARE(second, 1);
        activateAgain();
        QTest::qWait(20);
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void nextPassFiresOnceOnTheMainThread()
    {
        int calls = 0;
        AudioCapturePermission::notifyOnNextPass(&count, &calls);
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }

    void noPrivacyPageOnThisDesktop()
    {
        qputenv("XDG_CURRENT_DESKTOP", "X-Test");
        QVERIFY(!AudioCapturePermission::openSystemSettings());
    }
};

QTEST_MAIN(TestAudioCapturePermission)
#include "tst_audiocapturepermission.moc"
