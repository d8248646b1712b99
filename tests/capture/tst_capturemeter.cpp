// The capture source's meter on the simulated hardware: the refresh on the meter thread chooses whole
// applications and says so only with the debug switch; the playing list carries the meter's levels.
#include "capture/AudioProcessProbe.h"
#include "capture/TapCaptureSource.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

namespace {

// Guards gLog, since a message handler runs on whichever thread logs.
QMutex gLogLock;
QStringList gLog;

// The meter thread logs too.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&gLogLock);
    gLog << message;
}

QStringList meterLines()
{
    QMutexLocker locker(&gLogLock);
    // Keeps only the meter's own lines, so anything else logged while the source runs does not
    // disturb the counts.
    return gLog.filter(QRegularExpression("^sonarglow: (meter|metering|no meter slots)"));
}

QString nameOfProcess(qint64 pid, const QString&)
{
    // The small application's pids are 3000 to 3002 and the huge one's start at 4000, so only the
    // small one gets a name.
    return pid < 4000 ? QStringLiteral("Small Player") : QString();
}

QString noApplicationName(const QString&)
{
    return {};
}

// Three processes of a small application and 41 of a huge one, which cannot fit into 40 slots.
struct Rig {
    // Declared before the source, so it outlives it: the source holds pointers to this hardware
    // and its clock.
    Sim hw;
    QList<quint32> small;
    std::unique_ptr<TapCaptureSource> source;

    Rig()
    {
        hw.setDefaultOutputDevice(hw.addDevice(Sim::DeviceSpec::output("speakers", "Speakers")));
        for (int i = 0; i < 3; ++i) {
            // The shared identifier is what makes these three processes one application.
            small << hw.addProcess(3000 + i, "org.example.small");
            hw.setSignal(QString("process:%1").arg(small.last()), Sim::Signal{0, 0.1f * float(i + 1)});
        }
        for (int i = 0; i < 41; ++i)
            hw.addProcess(4000 + i, "org.example.huge");
        source = std::make_unique<TapCaptureSource>(nullptr, &hw, &hw.clock());
    }
};

} // namespace

class TestCaptureMeter : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Fixed lookups keep the names independent of whatever really runs under these pids on the
        // machine.
        AudioProcessProbe::setNameLookups(&nameOfProcess, &noApplicationName);
        gLog.clear();
    }
    void cleanup()
    {
        // Runs even after a failed check, so the switch does not leak into the next row.
        qunsetenv("SONARGLOW_METER_DEBUG");
        AudioProcessProbe::setNameLookups(nullptr, nullptr);
    }

    void refreshChoosesWholeApplications_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("quiet") << false;
        QTest::newRow("with the debug switch") << true;
    }
    void refreshChoosesWholeApplications()
    {
        QFETCH(bool, debug);
        if (debug)
            qputenv("SONARGLOW_METER_DEBUG", "1");
        Rig rig;
        const QtMessageHandler previous = qInstallMessageHandler(&captureLog);
        QVERIFY(rig.source->start());
        // The capture's own tap, and one meter tap per process of the small application.
        QTRY_COMPARE_WITH_TIMEOUT(rig.hw.liveTaps().size(), 4, 30000);
        // One aggregate is the capture's, the other the meter's. Both are waited for because the
        // refresh runs on the meter thread after start() has returned.
        QTRY_COMPARE_WITH_TIMEOUT(rig.hw.liveAggregates().size(), 2, 30000);
        rig.source->stop();
        qInstallMessageHandler(previous);
        const QStringList lines = meterLines();
        if (!debug) {
            QCOMPARE(lines, QStringList{});
            return;
        }
        QCOMPARE(lines.size(), 3);
        // The pattern is left open at the end because the line goes on with the time of each step.
        QVERIFY2(QRegularExpression("^sonarglow: meter rebuilt in \\d+ ms \\(\\+3 stream\\(s\\), -0, holding 3\\)")
                     .match(lines[0])
                     .hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("sonarglow: metering 3 process(es) across 1 app(s): org.example.small(3)"));
        // The three small processes leave 37 slots free, yet none of the 41 is metered: an
        // application gets slots for all its processes or for none.
        QCOMPARE(lines[2], QString("sonarglow: no meter slots left for 1 app(s): org.example.huge"));
    }

    void thePlayingListCarriesTheMetersLevels()
    {
        Rig rig;
        QVERIFY(rig.source->start());
        QTRY_COMPARE_WITH_TIMEOUT(rig.hw.liveAggregates().size(), 2, 30000);
        // Run only once the meter's aggregate exists, otherwise the cycle would pass before the
        // meter could hear it.
        rig.hw.runCycles(1);
        int audible = 0;
        for (const AudioProcess& process : rig.source->audioProcesses()) {
            if (!process.audible)
                continue;
            ++audible;
            // The application's loudest process: 0.3, its third.
            QCOMPARE(process.objectId, rig.small.first());
            // The entry stands for the whole application: it has the id of the first process but
            // the level of the loudest, 0.3 or about -10.5 dB.
            QCOMPARE(process.name, QString("Small Player"));
            QVERIFY(std::abs(process.levelDb - 20.0f * std::log10(0.3f)) < 0.01f);
        }
        // One entry, not three: the small application's processes are merged, and the huge one,
        // without slots, counts as not audible.
        QCOMPARE(audible, 1);
        rig.source->stop();
        // Stopping the source must remove the meter's taps and aggregate as well as the capture's
        // own.
        QVERIFY(rig.hw.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCaptureMeter)
#include "tst_capturemeter.moc"
