/*
 * Runs the text-only modes: a device list printed once, a timed check of the capture that ends the
 * application with a status, and a repeating log of what is playing. The two timed modes run on
 * timers owned by this object, which read the source, and for the check the worker, through plain
 * pointers. The static helpers build the text from values passed in, so they need no running
 * capture.
 */
#include "app/DiagnosticModes.h"

#include "analysis/DspWorker.h"
#include "app/TerminationSignals.h"
#include "capture/LogText.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace sonarglow {

DiagnosticModes::DiagnosticModes() = default;

DiagnosticModes::~DiagnosticModes() = default;

QString DiagnosticModes::deviceLine(const QString& name, const QString& uid, bool isDefault)
{
    const QString marker = isDefault ? QStringLiteral("OUTPUT") : QStringLiteral("-");
    // Padding never shortens: the uid starts 44 characters in (8 + 1 + 34 + 1) unless the name is
    // longer than 34, which pushes it to the right.
    return marker.leftJustified(8) + QLatin1Char(' ') + name.leftJustified(34) + QLatin1Char(' ') + uid;
}

bool DiagnosticModes::listOutputDevices(const AudioSource& source)
{
    const QList<AudioDevice> devices = source.audioDevices();
    // Asked after the enumeration, this tells an unreachable server from a machine without
    // outputs; the latter prints nothing and still succeeds.
    if (source.soundServerUnreachable()) {
        qWarning("sonarglow: no sound server is reachable, so there are no output devices to list");
        return false;
    }
    // The list is the command's result: standard output, so that it can be piped.
    for (const AudioDevice& device : devices)
        std::fprintf(stdout, "%s\n",
                     qUtf8Printable(deviceLine(logText(device.name), logText(device.uid), device.isDefault)));
    std::fflush(stdout);
    return true;
}

int DiagnosticModes::loudestBand(const FrameState& frame)
{
    // The clamp keeps the loop inside the array whatever count the frame claims.
    const int count = std::clamp(frame.bandCount, 0, int(std::size(frame.bands)));
    if (count < 2)
        return 0;
    int loudest = 0;
    for (int i = 1; i < count; ++i) {
        // Strictly greater, so an equal later band does not take over: levels 0.2, 0.7, 0.7 give
        // index 1.
        if (frame.bands[i] > frame.bands[loudest])
            loudest = i;
    }
    return loudest;
}

QString DiagnosticModes::verifyLine(const FrameState& frame, quint64 callbacks, quint64 overruns, quint64 micQueue)
{
    // The index is 0 even for a frame without bands, so reading the band's level below stays
    // within the array.
    const int band = loudestBand(frame);
    return QString::asprintf("rms %7.1f dB   agc %5.1f dB   presence %4.2f   loudest band %2d (%.2f)   "
                             "callbacks %llu   overruns %llu   mic queue %llu",
                             double(frame.levelDb), double(frame.agcGainDb), double(frame.presence), band,
                             double(frame.bands[band]), static_cast<unsigned long long>(callbacks),
                             static_cast<unsigned long long>(overruns), static_cast<unsigned long long>(micQueue));
}

void DiagnosticModes::startVerify(const AudioSource* source, const DspWorker* worker)
{
    TerminationSignals::markOneShotMode();
    // Stored before the timer starts, since each tick uses both without a null check.
    m_verifySource = source;
    m_verifyWorker = worker;
    auto* verifyTimer = new QTimer(this);
    verifyTimer->setInterval(250);
    connect(verifyTimer, &QTimer::timeout, this, &DiagnosticModes::verifyTick);
    verifyTimer->start();
}

void DiagnosticModes::verifyTick()
{
    FrameState frame;
    // A tick without a frame prints nothing and does not count towards the twenty lines.
    if (!m_verifyWorker->latestFrame(frame))
        return;
    const AudioSource* capture = m_verifySource;
    qInfo("%s", qUtf8Printable(verifyLine(frame, capture->callbackCount(), capture->overrunCount(),
                                          capture->micBacklogFrames())));
    // The old count is compared: the first line sees 0 and the twentieth sees 19, the first value
    // above 18. With a frame at every tick that is 20 x 250 ms, or five seconds.
    if (m_verifyTicks++ > 18) {
        qInfo("capture: %s", qUtf8Printable(logText(capture->captureDescription())));
        // Nothing captured is a failure, not a successful check. Sequence numbers only grow, so a last
        // frame with sequence 0 means no frame was ever analysed. A capture that was lost (or stopped)
        // by the end has failed too, whatever it delivered before.
        const bool captured = frame.seq != 0 && capture->callbackCount() > 0 && capture->isRunning();
        QCoreApplication::exit(captured ? 0 : 1);
    }
}

QString DiagnosticModes::playingText(const QList<AudioProcess>& processes)
{
    QList<AudioProcess> playing;
    for (const AudioProcess& process : processes) {
        if (!process.name.isEmpty() && process.audible)
            playing.append(process);
    }
    // Loudest first: levels are in decibels, so -12 comes before -30. The sort is not stable, so
    // processes at equal levels may come in either order.
    std::sort(playing.begin(), playing.end(),
              [](const AudioProcess& a, const AudioProcess& b) { return a.levelDb > b.levelDb; });
    QStringList entries;
    // Both texts go into one arg call, which fills the two places in a single pass; with chained
    // calls, a process name containing "%2" would be taken for a place to fill.
    for (const AudioProcess& process : playing)
        entries.append(QStringLiteral("%1 %2 dB").arg(process.name, QString::number(process.levelDb, 'f', 1)));
    return entries.isEmpty() ? QStringLiteral("(nothing)") : entries.join(QStringLiteral(", "));
}

void DiagnosticModes::startMeterDebug(const AudioSource* source)
{
    auto* meterTimer = new QTimer(this);
    meterTimer->setInterval(2000);
    // With this object as the context, the connection ends when the object does, and the captured
    // source pointer is not used after that.
    connect(meterTimer, &QTimer::timeout, this,
            [source] { qInfo("sonarglow: playing: %s", qUtf8Printable(logText(playingText(source->audioProcesses())))); });
    meterTimer->start();
}

} // namespace sonarglow
