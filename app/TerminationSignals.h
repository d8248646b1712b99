#pragma once

#include <QObject>

class QSocketNotifier;

namespace sonarglow {

// Turns SIGINT and SIGTERM into a quit of the event loop, so the ordered stop runs and the preferences
// are flushed; the status of that quit tells a one-shot mode cut short from a normal stop. The signal
// handler only writes one byte to a pipe (async-signal-safe); the read end is watched on the main
// thread. Further signals are the same request while the stop runs (a terminal's or a process group's
// kill often comes twice); one that comes kStopGraceMs or more after the first takes the default action,
// so a stop that hangs can still be cut short.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kStopGraceMs = 3000;

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (logged).
    bool isInstalled() const { return m_notifier != nullptr; }

    // A mode whose whole job is one result (a capture to a file, the verify run) has not done it when a
    // signal cuts it short: such a mode calls this once it runs, and the program then ends with status
    // 1 after the ordered stop. It holds for the rest of the process; the normal strip ends with 0.
    static void markOneShotMode();
    // The status the program ends with after a signal: 1 once a one-shot mode runs, else 0.
    static int statusAfterSignal();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace sonarglow
