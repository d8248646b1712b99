/*
 * Moves a wake object to a worker thread, notifies it from a plain std::thread, and checks that
 * its signal runs in the worker, at most once per notification and not again until the next one.
 */
#include "platform/audio/WakeSignal.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace sonarglow;

class TestWakeSignal : public QObject {
    Q_OBJECT

private slots:
    void wakesItsOwnThreadFromAnyOther()
    {
        QThread thread;
        auto* wake = new WakeSignal;
        wake->moveToThread(&thread);
        connect(&thread, &QThread::finished, wake, &QObject::deleteLater);
        std::atomic<int> woken{0};
        std::atomic<QThread*> wokenOn{nullptr};
        // With a direct connection the lambda runs in the emitting thread, so wokenOn names it; a
        // queued one would report the worker whoever emitted.
        connect(wake, &WakeSignal::woken, wake, [&] {
            wokenOn = QThread::currentThread();
            ++woken;
        }, Qt::DirectConnection);
        thread.start();

        // A burst from a thread Qt knows nothing of, as the audio callback is.
        bool sent = true;
        std::thread([&] {
            for (int i = 0; i < 3; ++i)
                sent = wake->notify() && sent;
        }).join();
        QVERIFY(sent);
        QTRY_VERIFY_WITH_TIMEOUT(woken.load() >= 1, 30000);
        // Notifications may merge: three of them give one to three wakes.
        QVERIFY(woken.load() <= 3);
        QCOMPARE(wokenOn.load(), &thread);

        // Drained: quiet until the next notification.
        const int before = woken.load();
        QTest::qWait(50);
        QCOMPARE(woken.load(), before);
        WakeSignal::notifyThunk(wake);
        QTRY_COMPARE_WITH_TIMEOUT(woken.load(), before + 1, 30000);

        thread.quit();
        QVERIFY(thread.wait(30000));
    }
};

QTEST_GUILESS_MAIN(TestWakeSignal)
#include "tst_wakesignal.moc"
