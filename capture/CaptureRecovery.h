#pragma once

#include "platform/audio/AudioHardware.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace sonarglow {

// Waits for what a lost capture needs in order to come back: a sound server that answers, asked again
// after 1 s and then at pauses doubling up to 5 s, or a chosen output that is listed again, heard
// through a listener on the device list. Every look asks the hardware on the worker's thread, so the
// first call after a lost connection (which rides out a short restart) never blocks the main thread;
// the answer comes back to the main thread. Main thread only, but for the looks.
class CaptureRecovery : public QObject {
    Q_OBJECT
public:
    enum class Wait { None, Server, ChosenDevice };

    // The first and the longest pause between two looks for a sound server.
    static constexpr int kServerRetryFirstMs = 1000;
    static constexpr int kServerRetryLongestMs = 5000;

    // worker: an object of another thread that the looks run on; it must outlive the looks.
    CaptureRecovery(AudioHardware* hardware, QObject* worker, QObject* parent);
    ~CaptureRecovery() override;

    void waitForServer();
    void waitForDevice(const QString& uid);
    // Ends the waiting; an answer still under way is dropped.
    void stop();
    Wait waiting() const { return m_wait; }

signals:
    // What was waited for is there; the waiting has ended.
    void cameBack(sonarglow::CaptureRecovery::Wait what);
    // A look found no sound server.
    void serverMissing();

private:
    void look();
    void answered(AudioStatus status, bool deviceListed);
    void removeDeviceListener();

    AudioHardware* m_hardware;
    QObject* m_worker;
    Wait m_wait = Wait::None;
    QString m_deviceUid;
    QTimer m_serverRetry;
    int m_serverRetryMs = kServerRetryFirstMs;
    bool m_looking = false;
    // A device change while a look was under way: looked at once more afterwards.
    bool m_lookAgain = false;
    AudioListenerId m_deviceListener = 0;
};

} // namespace sonarglow
