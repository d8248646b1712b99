// The capture, meter and microphone callbacks allocate nothing: counted by a replaced operator new while
// a simulated IO callback runs.
#include "capture/AudioLevelMeter.h"
#include "capture/InputCapture.h"
#include "capture/TapCaptureSource.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic because operator new serves every thread of the program.
std::atomic<long> allocationsInCallbacks{0};
}

// Replaces the allocator for the whole program, Qt and the test itself included. The default array
// form calls this one, so new[] is counted too.
void* operator new(std::size_t size)
{
    // Only allocations made during a simulated callback count. The check must not allocate, or it
    // would call this function again without end.
    if (sonarglow::SimulatedAudioHardware::insideIoCallback())
        allocationsInCallbacks.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, but operator new must give a valid pointer for size zero, so it
    // asks for one byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// The memory comes from malloc, so it has to go back through free and not through the library's
// own delete.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// The compiler may call this sized form instead, so it must release memory in the same way.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace sonarglow;
using Sim = SimulatedAudioHardware;

// Qt can hold a QList of BufferSpec in a test column once the element type is known as a metatype.
Q_DECLARE_METATYPE(sonarglow::SimulatedAudioHardware::BufferSpec)

class TestCaptureCallbackAllocations : public QObject {
    Q_OBJECT

private slots:
    void callbacksAllocateNothing_data()
    {
        QTest::addColumn<QList<Sim::BufferSpec>>("layout");
        QTest::newRow("interleaved") << QList<Sim::BufferSpec>{};
        QTest::newRow("planar") << QList<Sim::BufferSpec>{{1, 512, false, {}}, {1, 512, false, {}}, {2, 256, false, {}}};
        QTest::newRow("oversize") << QList<Sim::BufferSpec>{{2, 10000, false, {}}};
    }

    void callbacksAllocateNothing()
    {
        QFETCH(QList<Sim::BufferSpec>, layout);
        Sim hw;
        hw.setDefaultOutputDevice(hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("s"), QStringLiteral("S"))));
        TapCaptureSource source(nullptr, &hw, &hw.clock());
        QVERIFY(source.start());
        hw.setBufferLayout(layout);
        // Set to zero last, so the check covers just the 400 cycles below.
        allocationsInCallbacks = 0;
        const quint64 before = source.callbackCount();
        hw.runCycles(400); // fills the ring past its end, so the overrun path runs too
        // One callback per cycle: without this check a source that never ran would pass with zero
        // allocations.
        QCOMPARE(source.callbackCount(), before + 400);
        QVERIFY(source.overrunCount() > 0);
        QCOMPARE(allocationsInCallbacks.load(), 0L);
    }

    void meterAndMicrophoneAllocateNothing()
    {
        Sim hw;
        hw.setDefaultOutputDevice(hw.addDevice(Sim::DeviceSpec::output(QStringLiteral("s"), QStringLiteral("S"))));
        hw.setDefaultInputDevice(hw.addDevice(Sim::DeviceSpec::input(QStringLiteral("mic"), QStringLiteral("Mic"), 44100, {2})));
        QList<quint32> processes;
        // The middle process is added as not running output, so the meter gets a mixed set.
        for (int i = 0; i < 3; ++i)
            processes << hw.addProcess(100 + i, QStringLiteral("org.example.app%1").arg(i), i != 1);
        AudioLevelMeter meter(&hw);
        meter.setProcesses(processes);
        InputCapture input(&hw);
        input.setTargetRate(48000);
        QVERIFY(input.start());
        // One callback belongs to the meter and one to the microphone; both must be started for
        // the count to cover them.
        QCOMPARE(hw.startedIoProcs(), 2);
        allocationsInCallbacks = 0;
        hw.runCycles(200); // the microphone's ring fills, so its dropped pushes run too
        // An audible process and a filled backlog prove that both callbacks handled sound, so the
        // zero below is not that of idle code.
        QVERIFY(meter.isAudible(processes[0]));
        QVERIFY(input.backlogFrames() > 0);
        QCOMPARE(allocationsInCallbacks.load(), 0L);
    }
};

QTEST_GUILESS_MAIN(TestCaptureCallbackAllocations)
#include "tst_capturecallback_alloc.moc"
