#pragma once

#include "analysis/FrameState.h"
#include "capture/AudioSource.h"

#include <QList>
#include <QObject>
#include <QString>

namespace sonarglow {

class DspWorker;

// The diagnostic modes that run instead of or beside the surfaces: the output-device list, the
// verify-audio mode (twenty level lines at 250 ms, then the capture line and the exit status) and the
// meter-debug log of the playing applications every 2 s. Main thread only.
class DiagnosticModes : public QObject {
    Q_OBJECT
public:
    DiagnosticModes();
    ~DiagnosticModes() override;

    // Prints one line per output device of the source, in the source's order, on standard output;
    // false (with a warning) when no sound server is reachable.
    static bool listOutputDevices(const AudioSource& source);
    // Starts the verify mode over the source and the worker's frames; it quits the application with 0
    // when audio was captured and analysed and the capture still runs at the end, else with 1 (also
    // when a signal cuts it short). Both must outlive this object.
    void startVerify(const AudioSource* source, const DspWorker* worker);
    // Starts the meter-debug log of the source's playing applications; the source must outlive this object.
    void startMeterDebug(const AudioSource* source);

    // The verify mode's level line for one frame and the source's counters.
    static QString verifyLine(const FrameState& frame, quint64 callbacks, quint64 overruns, quint64 micQueue);
    // Index of the loudest of the frame's bands; the lowest index wins ties, 0 below two bands.
    static int loudestBand(const FrameState& frame);
    // The source-list line of one output device.
    static QString deviceLine(const QString& name, const QString& uid, bool isDefault);
    // The meter-debug text: the audible, named processes, loudest first, or "(nothing)".
    static QString playingText(const QList<AudioProcess>& processes);

private:
    void verifyTick();

    const AudioSource* m_verifySource = nullptr;
    const DspWorker* m_verifyWorker = nullptr;
    int m_verifyTicks = 0; // level lines printed so far
};

} // namespace sonarglow
