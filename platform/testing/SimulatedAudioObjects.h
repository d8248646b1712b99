#pragma once

#include "platform/audio/AudioObjectRecord.h"
#include "platform/testing/SimulatedAudioHardware.h"

#include <vector>

// The records behind SimulatedAudioHardware's objects and IO procedures, shared by its source files.

namespace sonarglow {

// A process, device, tap or aggregate: what it answers to property reads, and what the simulation needs
// beside that.
struct SimulatedAudioHardware::Object : AudioObjectRecord {
    AudioObjectId id = 0;
    float volume = 1.0f;
    // an aggregate
    AudioAggregateDescription aggregate;
    bool silent = false;
    // per tap of an aggregate, in its order: the tap's signal source, and its process for a process tap
    QStringList tapSignals;
    QList<AudioObjectId> tapProcesses;
    // The signal a device, tap or aggregate delivers: by device uid, "process:<id>" or "" (the whole mix).
    QString signalSource;
};

// An IO procedure and the thread that calls it.
struct SimulatedAudioHardware::IoProc {
    AudioIoProcId id = 0;
    AudioObjectId device = 0;
    AudioIoFunction function = nullptr;
    void* context = nullptr;
    bool started = false;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    int pending = 0;
    bool quit = false;
    bool freeRunning = false;
    bool silent = false;

    // Prepared on the main thread while the IO thread is idle.
    quint64 generation = ~quint64(0);
    QList<BufferSpec> layout;
    std::vector<std::vector<float>> storage;
    std::vector<AudioBuffer> inputs;
    AudioBufferList inputList;
    std::vector<float> outputStorage;
    AudioBuffer output;
    AudioBufferList outputList;
    Signal signal;
    // Per input buffer, when its taps have signals of their own.
    std::vector<Signal> bufferSignals;
    double rate = 48000;
    quint32 frames = 512;
    quint64 phase = 0;
};

} // namespace sonarglow
