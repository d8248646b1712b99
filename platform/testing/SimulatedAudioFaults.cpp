// What tests inject into the simulated hardware and read back from it: failures per call and per
// property, the inventory of live objects and the trace of calls.
#include "platform/testing/SimulatedAudioHardware.h"

#include "platform/testing/SimulatedAudioObjects.h"

namespace sonarglow {

// The caller must hold m_mutex. The name goes into the trace before the fault is looked up, so
// failing calls are traced as well. A positive count is used up call by call: with times = 2 two
// calls fail and the third passes, the spent entry staying at 0. A negative count never runs out.
AudioStatus SimulatedAudioHardware::injected(Call call, const char* name)
{
    m_trace.append(QString::fromLatin1(name));
    auto it = m_callFaults.find(int(call));
    if (it == m_callFaults.end() || it->times == 0)
        return kAudioOk;
    if (it->times > 0)
        --it->times;
    return it->status;
}

// The first matching fault in order of injection wins, and object 0 matches any object. A fault
// for object 0 therefore hides a later one for a single object with the same property. The caller
// must hold m_mutex.
AudioStatus SimulatedAudioHardware::injectedProperty(AudioObjectId object, AudioProperty property) const
{
    for (const PropertyFault& fault : m_propertyFaults) {
        if (fault.property == property && (fault.object == 0 || fault.object == object))
            return fault.status;
    }
    return kAudioOk;
}

// Replaces an earlier fault for the same call, including what was left of its count.
void SimulatedAudioHardware::failCall(Call call, AudioStatus status, int times)
{
    std::lock_guard lock(m_mutex);
    m_callFaults.insert(int(call), CallFault{status, times});
}

// Has no count: the fault stays until clearFailures().
void SimulatedAudioHardware::failProperty(AudioObjectId object, AudioProperty property, AudioStatus status)
{
    std::lock_guard lock(m_mutex);
    m_propertyFaults.append(PropertyFault{object, property, status});
}

// Leaves the trace and the objects alone.
void SimulatedAudioHardware::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_callFaults.clear();
    m_propertyFaults.clear();
}

// Inventory

QList<AudioObjectId> SimulatedAudioHardware::liveTaps() const
{
    std::lock_guard lock(m_mutex);
    return m_taps;
}

QList<AudioObjectId> SimulatedAudioHardware::liveAggregates() const
{
    std::lock_guard lock(m_mutex);
    return m_aggregates;
}

// Counts procs whether started or not; startedIoProcs() counts the running ones.
int SimulatedAudioHardware::liveIoProcs() const
{
    std::lock_guard lock(m_mutex);
    return int(m_procs.size());
}

int SimulatedAudioHardware::startedIoProcs() const
{
    std::lock_guard lock(m_mutex);
    int started = 0;
    for (const auto& proc : m_procs)
        started += proc->started ? 1 : 0;
    return started;
}

int SimulatedAudioHardware::liveListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners.count();
}

// Covers what a client creates and has to give back. Processes and devices are left out, since the
// test puts those there itself.
bool SimulatedAudioHardware::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_taps.isEmpty() && m_aggregates.isEmpty() && m_procs.isEmpty() && m_listeners.count() == 0;
}

// Returns a copy, which stays valid after the tap is destroyed. An unknown id or an object of
// another kind gives a default description.
AudioTapDescription SimulatedAudioHardware::tapDescription(AudioObjectId tap) const
{
    std::lock_guard lock(m_mutex);
    const Object* object = find(tap);
    return object && object->kind == Object::Kind::Tap ? object->tap : AudioTapDescription{};
}

AudioAggregateDescription SimulatedAudioHardware::aggregateDescription(AudioObjectId device) const
{
    std::lock_guard lock(m_mutex);
    const Object* object = find(device);
    return object && object->kind == Object::Kind::Aggregate ? object->aggregate : AudioAggregateDescription{};
}

// 0 stands for an unknown object; setPropertyData() refuses 0 as a size.
quint32 SimulatedAudioHardware::bufferFrameSize(AudioObjectId device) const
{
    std::lock_guard lock(m_mutex);
    const Object* object = find(device);
    return object ? object->frameSize : 0;
}

QStringList SimulatedAudioHardware::trace() const
{
    std::lock_guard lock(m_mutex);
    return m_trace;
}

void SimulatedAudioHardware::clearTrace()
{
    std::lock_guard lock(m_mutex);
    m_trace.clear();
}

} // namespace sonarglow
