#pragma once

#include "platform/audio/AudioClock.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioListeners.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace sonarglow {

// Audio hardware made of editable objects, for tests: processes and devices that can be added, changed
// and removed (each edit fires its listeners on the main thread), a signal generator per source,
// failures injected per call and per property, buffer layouts for edge cases, IO stepped by runCycles()
// or free-running on its own threads, an inventory of live objects, a trace of calls, and a clock whose
// sleeps take no real time.
class SimulatedAudioHardware final : public AudioHardware {
public:
    enum class Call {
        CreateTap,
        DestroyTap,
        CreateAggregateDevice,
        DestroyAggregateDevice,
        CreateIoProc,
        StartDevice,
        StopDevice,
        DestroyIoProc,
        PropertyDataSize,
        PropertyData,
        SetPropertyData,
        AddPropertyListener,
        RemovePropertyListener,
    };

    struct DeviceSpec {
        QString uid;
        QString name;
        double sampleRate = 48000;
        QList<quint32> outputBuffers{2};
        QList<quint32> inputBuffers;

        static DeviceSpec output(const QString& uid, const QString& name, double rate = 48000)
        {
            DeviceSpec spec;
            spec.uid = uid;
            spec.name = name;
            spec.sampleRate = rate;
            return spec;
        }
        // A device with input channels only, in one buffer of that many channels (none: no streams).
        static DeviceSpec input(const QString& uid, const QString& name, double rate, QList<quint32> channels = {1})
        {
            DeviceSpec spec = output(uid, name, rate);
            spec.outputBuffers = {};
            spec.inputBuffers = std::move(channels);
            return spec;
        }
    };

    // A sine of the given frequency and amplitude; frequency 0 gives a constant of the amplitude.
    struct Signal {
        double frequency = 1000;
        float amplitude = 0.5f;
    };

    // One input buffer of a delivery. Frames 0 means the procedure's buffer frame size; constants, when
    // given, set each channel's value (the signal is used otherwise); null data delivers a null pointer.
    struct BufferSpec {
        quint32 channels = 2;
        quint32 frames = 0;
        bool nullData = false;
        QList<float> channelConstants;
    };

    // A clock that advances only when slept on; each sleep may also run IO cycles.
    class Clock final : public AudioClock {
    public:
        explicit Clock(SimulatedAudioHardware& hardware) : m_hardware(hardware) {}
        qint64 elapsedMs() override { return m_now; }
        void sleepMs(int ms) override;
        int sleeps() const { return m_sleeps; }

    private:
        SimulatedAudioHardware& m_hardware;
        qint64 m_now = 1000000;
        int m_sleeps = 0;
    };

    SimulatedAudioHardware();
    ~SimulatedAudioHardware() override;

    // The hardware interface.
    AudioStatus createTap(const AudioTapDescription& description, AudioObjectId* tap) override;
    AudioStatus destroyTap(AudioObjectId tap) override;
    AudioStatus createAggregateDevice(const AudioAggregateDescription& description, AudioObjectId* device) override;
    AudioStatus destroyAggregateDevice(AudioObjectId device) override;
    AudioStatus createIoProc(AudioObjectId device, AudioIoFunction function, void* context,
                             AudioIoProcId* proc) override;
    AudioStatus startDevice(AudioObjectId device, AudioIoProcId proc) override;
    AudioStatus stopDevice(AudioObjectId device, AudioIoProcId proc) override;
    AudioStatus destroyIoProc(AudioObjectId device, AudioIoProcId proc) override;
    AudioStatus propertyDataSize(AudioObjectId object, AudioPropertyAddress address, quint32* size) override;
    AudioStatus propertyData(AudioObjectId object, AudioPropertyAddress address, AudioPropertyValue* value) override;
    AudioStatus setPropertyData(AudioObjectId object, AudioPropertyAddress address,
                                const AudioPropertyValue& value) override;
    AudioStatus addPropertyListener(AudioObjectId object, AudioPropertyAddress address, AudioPropertyListener listener,
                                    AudioListenerId* id) override;
    AudioStatus removePropertyListener(AudioObjectId object, AudioPropertyAddress address, AudioListenerId id) override;

    // Editing. Every edit that changes a value fires the listeners of that value.
    AudioObjectId addProcess(qint64 pid, const QString& bundleId, bool runningOutput = true);
    void removeProcess(AudioObjectId process);
    void setProcessRunningOutput(AudioObjectId process, bool running);
    AudioObjectId addDevice(const DeviceSpec& spec);
    void removeDevice(AudioObjectId device);
    void setDefaultOutputDevice(AudioObjectId device);
    void setDefaultInputDevice(AudioObjectId device);
    void setNominalSampleRate(AudioObjectId device, double rate);
    // A volume has no property here: changing it fires nothing.
    void setVolume(AudioObjectId device, float volume);
    void setTapFormat(AudioObjectId tap, const AudioStreamFormat& format);

    // Signals: by device uid for device taps and input devices, "process:<id>" for process taps, "" for the
    // whole mix (and any source without a signal of its own).
    void setSignal(const QString& source, const Signal& signal);

    // Faults: `times` failures of a call (-1: until cleared); a property of one object (0: of any object).
    void failCall(Call call, AudioStatus status, int times = -1);
    void failProperty(AudioObjectId object, AudioProperty property, AudioStatus status);
    void clearFailures();

    // IO. The layout applies to every delivery from the next cycle on; empty means one stereo buffer per
    // tap of an aggregate, each from its tap's own signal ("process:<id>" for a process tap) and null while
    // a process tap's process plays nothing, and one interleaved buffer with all the input channels of
    // any other device. Aggregates without sub-devices can be made silent (they start but never call
    // back).
    void setBufferLayout(const QList<BufferSpec>& layout);
    void setTapOnlyAggregatesSilent(bool silent);
    // The nominal rate that aggregates made from now on report (negative: the rate of their source).
    void setAggregateRate(double rate);
    // Runs n cycles of every started procedure on its IO thread; returns when they are done.
    void runCycles(int n);
    // Cycles run by each sleep of the clock (1 unless set).
    void setCyclesPerSleep(int cycles);
    // Free-running: started procedures call back in real time, every buffer period.
    void setFreeRunning(bool on);

    // Inventory and trace.
    QList<AudioObjectId> liveTaps() const;
    QList<AudioObjectId> liveAggregates() const;
    int liveIoProcs() const;
    int startedIoProcs() const;
    int liveListeners() const;
    bool isEmpty() const;
    AudioTapDescription tapDescription(AudioObjectId tap) const;
    AudioAggregateDescription aggregateDescription(AudioObjectId device) const;
    quint32 bufferFrameSize(AudioObjectId device) const;
    // Output buffers the callbacks left with non-zero samples.
    int unzeroedOutputs() const { return m_unzeroedOutputs.load(); }
    QStringList trace() const;
    void clearTrace();

    Clock& clock() { return m_clock; }

    // True on an IO thread while a callback runs (for allocation and lock counters in tests).
    static bool insideIoCallback();

private:
    struct Object;
    struct IoProc;

    AudioStatus injected(Call call, const char* name);
    AudioStatus injectedProperty(AudioObjectId object, AudioProperty property) const;
    Object* find(AudioObjectId id) const;
    // The last of the objects with that uid, or null.
    Object* findByUid(const QList<AudioObjectId>& ids, const QString& uid) const;
    // The procedure, or null unless it was made for that device.
    IoProc* findProc(AudioObjectId device, AudioIoProcId proc) const;
    // Stops and forgets every procedure of the device.
    void dropIoProcs(AudioObjectId device);
    // Whether one of the aggregate's taps listens to a device that is gone.
    bool lostItsTappedDevice(const Object& aggregate) const;
    AudioObjectId nextId() { return m_nextId++; }
    AudioStatus readLocked(AudioObjectId object, AudioPropertyAddress address, AudioPropertyValue* value) const;
    void prepareBuffers(IoProc& proc);
    void deliver(IoProc& proc);
    void ioThread(IoProc* proc);
    void stopThread(IoProc& proc);

    mutable std::recursive_mutex m_mutex;
    QHash<AudioObjectId, std::shared_ptr<Object>> m_objects;
    QList<AudioObjectId> m_processes;
    QList<AudioObjectId> m_devices;
    QList<AudioObjectId> m_taps;
    QList<AudioObjectId> m_aggregates;
    QHash<AudioIoProcId, std::shared_ptr<IoProc>> m_procs;
    AudioListeners m_listeners;
    AudioObjectId m_defaultOutput = 0;
    AudioObjectId m_defaultInput = 0;
    QHash<QString, Signal> m_signals;
    struct CallFault {
        AudioStatus status = 0;
        int times = 0;
    };
    QHash<int, CallFault> m_callFaults;
    struct PropertyFault {
        AudioObjectId object = 0;
        AudioProperty property;
        AudioStatus status = 0;
    };
    QList<PropertyFault> m_propertyFaults;
    QList<BufferSpec> m_layout;
    quint64 m_layoutGeneration = 0;
    bool m_tapOnlySilent = false;
    double m_aggregateRate = -1;
    bool m_freeRunning = false;
    int m_cyclesPerSleep = 1;
    AudioObjectId m_nextId = 100;
    QStringList m_trace;
    std::atomic<int> m_unzeroedOutputs{0};
    Clock m_clock{*this};
};

} // namespace sonarglow
