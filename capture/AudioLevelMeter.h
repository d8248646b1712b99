#pragma once

#include <QList>

#include <memory>

namespace sonarglow {

class AudioHardware;

// Meters each audio process on its own: one private stereo-mixdown tap per process, all in one private
// aggregate device with one IO procedure, whose callback turns each tap's buffer into a decaying RMS level.
// At most kSlots processes. setProcesses runs on the meter thread; the lookups, setEnabled and stop on the
// main thread; the callback on the hardware's IO thread, without locks.
class AudioLevelMeter {
public:
    static constexpr int kSlots = 40;

    // Null hardware means the process-wide instance.
    explicit AudioLevelMeter(AudioHardware* hardware = nullptr);
    // Tears everything down.
    ~AudioLevelMeter();
    AudioLevelMeter(const AudioLevelMeter&) = delete;
    AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;

    // Meters exactly these processes (the first kSlots of them): taps of processes that stay are kept,
    // and so are their levels. The same set as the last successful rebuild changes nothing.
    void setProcesses(const QList<quint32>& processes);
    // The level of a process in dB; -120 when it is not metered or its level is at most 1e-6.
    float levelDb(quint32 process) const;
    // Whether the level is above 1e-6 and above -80 dB.
    bool isAudible(quint32 process) const;
    void setEnabled(bool on);
    // Disables the meter and tears everything down; a refresh still queued then does nothing.
    void stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sonarglow
