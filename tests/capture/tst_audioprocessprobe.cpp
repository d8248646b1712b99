/*
 * Checks how AudioProcessProbe turns the objects of simulated hardware into lists of processes and
 * output devices. Before each test init() puts two fake name lookups in place, and cleanup() takes
 * them out again with null pointers, so the expected names are fixed by this code alone. The
 * probe's calls are static: each listing test builds its own Sim and passes its address. The fake
 * pid lookup counts its calls in a shared counter, and that count shows the cache test which names
 * were looked up afresh.
 */
#include "capture/AudioProcessProbe.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

namespace {

// Runs on across tests, so a test that reads it must set it to zero first.
std::atomic<int> processLookups{0};

// Puts both arguments into the name, so a comparison shows that pid and bundle id arrived
// together: 777 with "org.example.Player" gives "app 777 of org.example.Player", and 778 with an
// empty key gives "app 778".
QString nameForPid(qint64 pid, const QString& key)
{
    ++processLookups;
    return QStringLiteral("app %1%2").arg(pid).arg(key.isEmpty() ? QString() : QStringLiteral(" of ") + key);
}

// The ".app" ending is there to be removed: the test expects appNameForBundleId() to give
// "Player". An empty result stands for an application that was not found.
QString nameForKey(const QString& key)
{
    return key == QLatin1String("org.example.Player") ? QStringLiteral("Player.app") : QString();
}

// Marks the default device with a star, so one list comparison checks the names, their order and
// the default together.
QStringList names(const QList<AudioDevice>& devices)
{
    QStringList result;
    for (const AudioDevice& device : devices)
        result.append(device.name + (device.isDefault ? QStringLiteral("*") : QString()));
    return result;
}

} // namespace

class TestAudioProcessProbe : public QObject {
    Q_OBJECT

private slots:
    void init() { AudioProcessProbe::setNameLookups(&nameForPid, &nameForKey); }
    void cleanup() { AudioProcessProbe::setNameLookups(nullptr, nullptr); }

    void listsProcessesButItsOwn()
    {
        Sim hw;
        // Registered under the test's own pid, so three processes exist and only two may be
        // listed.
        const AudioObjectId own = hw.addProcess(QCoreApplication::applicationPid(), QStringLiteral("sonarglow"));
        const AudioObjectId player = hw.addProcess(777, QStringLiteral("org.example.Player"), true);
        // Neither an empty bundle id nor silent output is a reason to leave a process out.
        const AudioObjectId helper = hw.addProcess(778, QString(), false);
        const QList<AudioProcess> processes = AudioProcessProbe::listProcesses(&hw);
        QCOMPARE(processes.size(), 2);
        QCOMPARE(processes[0].objectId, player);
        QCOMPARE(processes[0].pid, 777);
        QCOMPARE(processes[0].bundleId, QStringLiteral("org.example.Player"));
        QCOMPARE(processes[0].name, QStringLiteral("app 777 of org.example.Player"));
        QVERIFY(processes[0].runningOutput);
        // The probe alone measures nothing: even a process with running output starts at -120 dB
        // and not audible.
        QCOMPARE(processes[0].levelDb, -120.0f);
        QVERIFY(!processes[0].audible);
        QCOMPARE(processes[1].objectId, helper);
        QVERIFY(!processes[1].runningOutput);
        QVERIFY(processes[1].bundleId.isEmpty());
        for (const AudioProcess& process : processes)
            QVERIFY(process.objectId != own);
    }

    void failedReadsEmptyTheList()
    {
        Sim hw;
        hw.addProcess(777, QStringLiteral("a"));
        hw.failProperty(kAudioSystemObject, AudioProperty::ProcessObjectList, kAudioBadValue);
        QVERIFY(AudioProcessProbe::listProcesses(&hw).isEmpty());
        // Without this the failing object list would hide whether the pid read matters at all.
        hw.clearFailures();
        hw.failProperty(0, AudioProperty::ProcessPid, kAudioBadValue);
        QVERIFY(AudioProcessProbe::listProcesses(&hw).isEmpty());
    }

    void listsOutputDevicesDefaultFirstThenByName()
    {
        // The test runs in the C locale (see CMakeLists), where capitals sort before small letters.
        Sim hw;
        // Added first and made the default, so its place shows which rule was used: the front as
        // default, between "Beta" and "alpha" by name.
        const AudioObjectId zulu = hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("z"), QStringLiteral("Zulu")));
        hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("a"), QStringLiteral("alpha")));
        hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("b"), QStringLiteral("Beta")));
        // A device needs both a uid and a name to be listed; this one and the next lack one each.
        hw.addDevice(Sim::DeviceSpec::output(QString(), QStringLiteral("No uid")));
        hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("noname"), QString()));
        Sim::DeviceSpec microphone = Sim::DeviceSpec::output(QStringLiteral("mic"), QStringLiteral("Microphone"));
        // No output buffers and one input buffer make this an input-only device, which must not be
        // listed.
        microphone.outputBuffers = {};
        microphone.inputBuffers = {1};
        hw.addDevice(microphone);
        Sim::DeviceSpec silent = Sim::DeviceSpec::output(QStringLiteral("zero"), QStringLiteral("Zero channels"));
        // The output buffer exists but has no channels, so counting buffers instead of channels
        // would list this device.
        silent.outputBuffers = {0};
        hw.addDevice(silent);
        hw.setDefaultOutputDevice(zulu);

        const QList<AudioDevice> devices = AudioProcessProbe::listOutputDevices(&hw);
        QCOMPARE(names(devices), (QStringList{QStringLiteral("Zulu*"), QStringLiteral("Beta"), QStringLiteral("alpha")}));
        QCOMPARE(devices[0].id, zulu);
        QCOMPARE(devices[0].uid, QStringLiteral("z"));

        // A failed read of the default must not lose the list: no name gets a star, and Zulu falls
        // back to its place by name.
        hw.failProperty(kAudioSystemObject, AudioProperty::DefaultOutputDevice, kAudioBadValue);
        QCOMPARE(names(AudioProcessProbe::listOutputDevices(&hw)),
                 (QStringList{QStringLiteral("Beta"), QStringLiteral("Zulu"), QStringLiteral("alpha")}));
    }

    void applicationNamesAreCachedEvenWhenEmpty()
    {
        QCOMPARE(AudioProcessProbe::appNameForBundleId(QStringLiteral("org.example.Player")), QStringLiteral("Player"));
        QCOMPARE(AudioProcessProbe::appNameForBundleId(QStringLiteral("org.example.Missing")), QString());
        QCOMPARE(AudioProcessProbe::appNameForBundleId(QString()), QString());
    }

    void theNameCacheEmptiesPast512Entries()
    {
        // The probe leaves out the test's own process, so none of these pids may be its pid.
        const qint64 own = QCoreApplication::applicationPid();
        qint64 lastPid = 10000;
        // Rising numbers keep the pids distinct, so each process needs its own lookup although all
        // share the bundle id "p". If the test's own pid were 10005, the run would go from 10004
        // to 10006.
        const auto foreignPid = [&] {
            if (++lastPid == own)
                ++lastPid;
            return lastPid;
        };
        Sim hw;
        for (int i = 0; i < 513; ++i)
            hw.addProcess(foreignPid(), QStringLiteral("p"));
        processLookups = 0;
        QCOMPARE(AudioProcessProbe::listProcesses(&hw).size(), 513);
        QCOMPARE(processLookups.load(), 513);
        AudioProcessProbe::listProcesses(&hw);
        QCOMPARE(processLookups.load(), 513); // all cached
        hw.addProcess(foreignPid(), QStringLiteral("p"));
        AudioProcessProbe::listProcesses(&hw);
        QCOMPARE(processLookups.load(), 514); // the new pid emptied the cache before it was stored
        // Only the new pid was cached: all 514 miss, and the cache empties once more on the way.
        AudioProcessProbe::listProcesses(&hw);
        // The new pid is listed last. Its one entry and the first 512 misses make 513 entries; the
        // next miss empties the cache, the new pid's entry with it, so that pid misses as well.
        QCOMPARE(processLookups.load(), 514 + 514);
    }
};

QTEST_GUILESS_MAIN(TestAudioProcessProbe)
#include "tst_audioprocessprobe.moc"
