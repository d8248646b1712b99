#pragma once

#include "capture/SampleRing.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace sonarglow {

// One audio-producing process, as the capture side lists it for the "Playing" menu.
struct AudioProcess {
    quint32 objectId = 0;
    qint64 pid = 0;
    QString bundleId;
    QString name;
    bool runningOutput = false;
    float levelDb = -120.0f;
    bool audible = false; // set only on the one record that stands for its application
};

// One output device, as listed for the source menu; `uid` is the text that selects it.
struct AudioDevice {
    quint32 id = 0;
    QString uid;
    QString name;
    bool isDefault = false;
};

// The capture permission, judged from what is heard; carried as int in signals and frames.
enum class PermissionState : int {
    Unknown = 0,
    Probing = 1,
    Granted = 2,
    LikelyDenied = 3,
    Unsupported = 4,
};

// The text the diagnostics show for a permission value ("unknown" for values out of range).
QString permissionStateText(int state);

// The capture source: what the rest of the program sees of audio capture. Everything here belongs to the
// main thread; only the rings and the counters are touched by the capture threads.
class AudioSource : public QObject {
    Q_OBJECT
public:
    explicit AudioSource(QObject* parent = nullptr);
    ~AudioSource() override;

    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual double sampleRate() const = 0;
    // Raised at every start of the capture IO; the analysis drops what it buffered when it changes.
    virtual uint formatEpoch() const = 0;
    virtual PermissionState permissionState() const = 0;
    virtual SampleRing* ring() = 0;
    virtual quint64 callbackCount() const = 0;
    virtual quint64 overrunCount() const = 0;
    virtual QString captureDescription() const = 0;

    virtual QList<AudioProcess> audioProcesses() const;
    virtual QList<AudioDevice> audioDevices() const;
    // Taps one output device by uid; empty means the whole system mix.
    virtual bool setSourceDeviceUid(const QString& uid);
    virtual QString sourceDeviceUid() const;
    // Mixes the default input device in; false when it cannot be opened.
    virtual bool setInputEnabled(bool on);
    virtual bool inputEnabled() const;
    virtual SampleRing* micRing();
    virtual quint64 micBacklogFrames() const;
    // No sound server answered the last time the source asked (a start, a restart or a device list):
    // why the capture does not run, rather than refused access.
    virtual bool soundServerUnreachable() const;

    // The capture source over the process-wide audio hardware (see AudioHardware::instance()).
    static std::unique_ptr<AudioSource> create(QObject* parent);

signals:
    void permissionStateChanged(int state);
    void formatChanged(double sampleRate, uint epoch);
    void sourceChanged(QString uid);
    // The source started again by itself: its sound server or its chosen device came back.
    void captureRestarted();
};

} // namespace sonarglow

Q_DECLARE_METATYPE(sonarglow::AudioProcess)
Q_DECLARE_METATYPE(sonarglow::AudioDevice)
