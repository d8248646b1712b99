#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <variant>

namespace sonarglow {

// Ids of hardware objects: non-zero, never reused within a run. 0 means "none".
using AudioObjectId = quint32;
using AudioIoProcId = quint32;
using AudioListenerId = quint64;
// The result of every hardware call: 0 is success, anything else a failure. No call is retried.
using AudioStatus = qint32;

inline constexpr AudioObjectId kAudioSystemObject = 1;

// Failure statuses the implementations return themselves (tests may inject any other value).
enum AudioStatusCode : AudioStatus {
    kAudioOk = 0,
    kAudioNoServer = 1001,        // no audio server could be reached
    kAudioBadObject = 1002,       // the object id names nothing (any more)
    kAudioUnknownProperty = 1003, // the object has no such property in that scope
    kAudioBadValue = 1004,        // the value has the wrong type or is out of range
    kAudioNotPermitted = 1005,    // the property cannot be written, or the operation is not allowed
    kAudioBusy = 1006,            // the object is in use (a running procedure, a procedure already started)
    kAudioFailed = 1007,          // the server refused or a stream could not be made
};

// What a failure status of the implementations means, for log lines and capture descriptions;
// empty for success and for statuses they never return.
QString audioStatusText(AudioStatus status);

enum class AudioScope { Global, Input, Output };

enum class AudioProperty {
    // the system object
    ProcessObjectList,
    TapList,
    Devices,
    DefaultOutputDevice,
    DefaultInputDevice,
    // a tap
    TapUid,
    TapDescription,
    TapFormat,
    // a device (aggregates included)
    DeviceUid,
    Name,
    NominalSampleRate,
    StreamConfiguration,
    BufferFrameSize,
    DeviceIsAlive,
    // a process object
    ProcessPid,
    ProcessBundleId,
    ProcessIsRunningOutput,
};

struct AudioPropertyAddress {
    AudioProperty property;
    AudioScope scope = AudioScope::Global;
    friend bool operator==(const AudioPropertyAddress&, const AudioPropertyAddress&) = default;
};

// What a tap captures, with the name, uuid, privacy and mute behaviour it is created with.
struct AudioTapDescription {
    enum class Kind {
        GlobalExcluding,  // the whole mix, without the listed processes
        DeviceExcluding,  // what one output device plays, without the listed processes
        ProcessesMixdown, // the stereo mixdown of the listed processes
    };
    enum class MuteBehaviour { Unmuted, Muted, MutedWhenTapped };

    Kind kind = Kind::GlobalExcluding;
    QList<AudioObjectId> processes;
    QString deviceUid;
    int stream = 0;
    QString name;
    QUuid uuid;
    bool isPrivate = false;
    MuteBehaviour muteBehaviour = MuteBehaviour::Unmuted;

    static AudioTapDescription globalExcluding(const QList<AudioObjectId>& processes);
    static AudioTapDescription deviceExcluding(const QList<AudioObjectId>& processes, const QString& deviceUid,
                                               int stream);
    static AudioTapDescription mixdownOf(const QList<AudioObjectId>& processes);
    friend bool operator==(const AudioTapDescription&, const AudioTapDescription&) = default;
};

// The keys of an aggregate device: its own uid and name, the taps it holds, and optionally sub-devices.
struct AudioAggregateDescription {
    struct Tap {
        QString uid;
        bool driftCompensation = false;
        friend bool operator==(const Tap&, const Tap&) = default;
    };
    QString uid;
    QString name;
    bool isPrivate = false;
    bool stacked = false;
    QList<Tap> taps;
    QStringList subdevices;
    QString master;
    friend bool operator==(const AudioAggregateDescription&, const AudioAggregateDescription&) = default;
};

// The channel count of each buffer of a device's streams in one scope.
struct AudioStreamConfiguration {
    QList<quint32> channelsPerBuffer;
    quint32 totalChannels() const;
    friend bool operator==(const AudioStreamConfiguration&, const AudioStreamConfiguration&) = default;
};

// A tap's stream format.
struct AudioStreamFormat {
    double sampleRate = 0;
    quint32 channels = 0;
    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

using AudioPropertyValue = std::variant<std::monostate, quint32, double, QString, QList<AudioObjectId>,
                                        AudioTapDescription, AudioStreamConfiguration, AudioStreamFormat>;

// The size in bytes of a property's value, as propertyDataSize reports it: 4 per id or uint32, 8 for a rate
// or a string reference, 16 per buffer of a stream configuration, 64 for a tap description or a format.
quint32 audioPropertyDataSize(const AudioPropertyValue& value);

// The largest buffer frame size a device accepts.
inline constexpr quint32 kAudioMaxBufferFrames = 8192;
// The buffer frame size a written value asks for, or 0 when it is not a uint32 from 1 to the largest.
quint32 audioBufferFrameSize(const AudioPropertyValue& value);

// One buffer handed to an IO procedure: float32 samples, interleaved over `channels`.
struct AudioBuffer {
    quint32 channels = 0;
    quint32 byteSize = 0;
    void* data = nullptr;
};

struct AudioBufferList {
    quint32 count = 0;
    AudioBuffer* buffers = nullptr;
};

// Runs on a thread of the hardware, never the main thread, one call at a time per procedure. It must not
// call back into the hardware, take locks or allocate.
using AudioIoFunction = void (*)(const AudioBufferList* input, AudioBufferList* output, void* context);

// Runs on the main thread after a property changed.
using AudioPropertyListener = std::function<void()>;

// The audio hardware: a system object, processes, devices, taps, aggregate devices, IO procedures and
// property listeners. Calls may come from any thread (the capture's meter thread makes its own taps and
// aggregate): both forms serialise them. Listeners run on the main thread.
class AudioHardware {
public:
    virtual ~AudioHardware();

    virtual AudioStatus createTap(const AudioTapDescription& description, AudioObjectId* tap) = 0;
    virtual AudioStatus destroyTap(AudioObjectId tap) = 0;

    virtual AudioStatus createAggregateDevice(const AudioAggregateDescription& description,
                                              AudioObjectId* device) = 0;
    virtual AudioStatus destroyAggregateDevice(AudioObjectId device) = 0;

    virtual AudioStatus createIoProc(AudioObjectId device, AudioIoFunction function, void* context,
                                     AudioIoProcId* proc) = 0;
    virtual AudioStatus startDevice(AudioObjectId device, AudioIoProcId proc) = 0;
    // Returns once no callback of the procedure runs and none will follow.
    virtual AudioStatus stopDevice(AudioObjectId device, AudioIoProcId proc) = 0;
    virtual AudioStatus destroyIoProc(AudioObjectId device, AudioIoProcId proc) = 0;

    // The size in bytes of a property's value (see audioPropertyDataSize).
    virtual AudioStatus propertyDataSize(AudioObjectId object, AudioPropertyAddress address, quint32* size) = 0;
    virtual AudioStatus propertyData(AudioObjectId object, AudioPropertyAddress address,
                                     AudioPropertyValue* value) = 0;
    virtual AudioStatus setPropertyData(AudioObjectId object, AudioPropertyAddress address,
                                        const AudioPropertyValue& value) = 0;

    virtual AudioStatus addPropertyListener(AudioObjectId object, AudioPropertyAddress address,
                                            AudioPropertyListener listener, AudioListenerId* id) = 0;
    virtual AudioStatus removePropertyListener(AudioObjectId object, AudioPropertyAddress address,
                                               AudioListenerId id) = 0;

    // Typed reads: the status of the read, or kAudioBadValue when the value is of another type.
    template <typename T>
    AudioStatus read(AudioObjectId object, AudioPropertyAddress address, T* out)
    {
        AudioPropertyValue value;
        const AudioStatus status = propertyData(object, address, &value);
        if (status != kAudioOk)
            return status;
        if (const T* typed = std::get_if<T>(&value)) {
            *out = *typed;
            return kAudioOk;
        }
        return kAudioBadValue;
    }

    // The process-wide hardware: the PulseAudio form unless a test installed another before use.
    static AudioHardware* instance();
    // Installs the hardware that instance() returns from now on (not owned; null restores the default).
    static void setInstance(AudioHardware* hardware);
};

} // namespace sonarglow
