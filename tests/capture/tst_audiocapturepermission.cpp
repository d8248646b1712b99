#include "capture/AudioCapturePermission.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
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
        // The application goes inactive first, because reporting a state it already has would be
        // no change. Each flush delivers the queued event before the state is compared. A failed
        // comparison returns from this helper only, not from the calling test.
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
        QTRY_COMPARE_WITH_TIMEOUT(first, 1, 30000);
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
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }

    // No Linux desktop has a page that grants the capture of what is played: nothing is opened, not
    // even where a settings program is installed, so no activation is waited for in vain.
    void noPrivacyPageOnAnyDesktop_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::newRow("GNOME") << QByteArray("GNOME");
        QTest::newRow("Ubuntu's GNOME") << QByteArray("ubuntu:GNOME");
        QTest::newRow("KDE") << QByteArray("KDE");
        QTest::newRow("none") << QByteArray();
    }

    void noPrivacyPageOnAnyDesktop()
    {
        QFETCH(QByteArray, desktop);
        QTemporaryDir programs;
        QVERIFY(programs.isValid());
        const QString marker = programs.filePath(QStringLiteral("started"));
        for (const char* name : {"gnome-control-center", "systemsettings", "kcmshell6", "kcmshell5"}) {
            QFile program(programs.filePath(QLatin1String(name)));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\necho \"$0 $*\" >> '" + QFile::encodeName(marker) + "'\n");
            program.close();
            program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(programs.path()) + ':' + path);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        const bool opened = AudioCapturePermission::openSystemSettings();
        // PATH is put back before the check, since a failed check leaves the function at once.
        qputenv("PATH", path);
        QVERIFY(!opened);
        // A program started in the background would need a moment to write the marker.
        QTest::qWait(200);
        QVERIFY2(!QFile::exists(marker), qPrintable(marker));
    }
};

QTEST_MAIN(TestAudioCapturePermission)
#include "tst_audiocapturepermission.moc"
