#pragma once

#include <QObject>

class QSocketNotifier;

namespace sonarglow {

// Turns SIGINT and SIGTERM into a quit of the event loop, so the ordered stop runs and the preferences
// are flushed. The signal handler only writes one byte to a pipe (async-signal-safe); the read end is
// watched on the main thread. A second signal while quitting takes the default action.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (logged).
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace sonarglow
