#pragma once

#include "capture/SampleRing.h"

#include <QtGlobal>

#include <memory>

namespace sonarglow {

class AudioHardware;
struct AudioBufferList;

// Listens to the system's default input device: its IO callback mixes each block to mono, converts it
// from the device's rate to the system capture's by linear interpolation and appends it to its own ring,
// which the analysis adds onto the system audio. While running it follows the default input and that
// device's rate. Everything but the callback runs on the main thread.
class InputCapture {
public:
    // The most samples one block may give after resampling; a block that would give more is cut.
    static constexpr unsigned kScratchSamples = 98304;

    // Null hardware means the process-wide instance.
    explicit InputCapture(AudioHardware* hardware = nullptr);
    ~InputCapture();
    InputCapture(const InputCapture&) = delete;
    InputCapture& operator=(const InputCapture&) = delete;

    // Opens the default input and follows it; false (with a line saying why) when it cannot be opened.
    bool start();
    // Stops following and closes the device.
    void stop();
    // The microphone ring, for the object's whole life.
    SampleRing* ring();
    // Samples written to the ring and not yet read.
    quint64 backlogFrames() const;
    // The system capture's rate; may change while the input runs, the callback takes it at its next block.
    void setTargetRate(double rate);
    bool isRunning() const;
    // The device's nominal rate; 0 when closed.
    double sampleRate() const;

private:
    struct Private;

    bool open();
    void close();
    void reopen();
    void follow(bool on);
    void watchRate();
    void onDefaultInputChanged();
    void onRateChanged();
    void updateRatio();
    static void ioProc(const AudioBufferList* input, AudioBufferList* output, void* context);

    std::unique_ptr<Private> d;
};

} // namespace sonarglow
