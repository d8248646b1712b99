/*
 * Runs the input device in two layers. The main thread opens and closes the device and keeps two
 * listeners, one for the default input and one for the rate of the open device; either change
 * leads to a close and a fresh open. The IO callback sees only the Private record: it mixes a
 * block to mono, resamples it if the rates differ and pushes it to the ring. The two sides share
 * the stopping flag and the ratio as atomics, and the rest of the callback's state is prepared
 * before the callback is created.
 */
#include "capture/InputCapture.h"

#include "capture/CaptureDownmix.h"
#include "capture/LinearResampler.h"
#include "platform/audio/AudioHardware.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace sonarglow {

namespace {
constexpr double kSameRateTolerance = 1e-6;
}

// The ring comes first, so it keeps its cache-line layout; the whole record is aligned to 64 bytes.
struct InputCapture::Private {
    SampleRing ring;
    AudioHardware* hardware = nullptr;
    AudioObjectId device = 0;
    AudioIoProcId ioProcId = 0;
    double deviceRate = 0;
    bool running = false;
    std::atomic<bool> stopping{false};
    double targetRate = 0;
    std::atomic<double> ratio{1.0};
    // Written by the callback alone.
    ResamplerState resampler;
    std::vector<float> scratch;
    bool following = false;
    AudioObjectId rateListenerDevice = 0;
    AudioListenerId defaultInputListener = 0;
    AudioListenerId rateListener = 0;
};

InputCapture::InputCapture(AudioHardware* hardware)
    : d(std::make_unique<Private>())
{
    d->hardware = hardware ? hardware : AudioHardware::instance();
}

InputCapture::~InputCapture()
{
    // The callback holds a pointer to the Private record and the listeners hold this object, so
    // both must be gone before the members are destroyed.
    stop();
}

SampleRing* InputCapture::ring()
{
    return &d->ring;
}

quint64 InputCapture::backlogFrames() const
{
    return d->ring.writeIndex.load(std::memory_order_acquire) - d->ring.readIndex.load(std::memory_order_relaxed);
}

bool InputCapture::isRunning() const
{
    return d->running;
}

double InputCapture::sampleRate() const
{
    return d->deviceRate;
}

void InputCapture::setTargetRate(double rate)
{
    d->targetRate = rate;
    updateRatio();
}

void InputCapture::updateRatio()
{
    // A device at 96000 Hz and a target of 48000 Hz give 2.0, two input samples for each output
    // sample. While either rate is unknown the ratio is 1.0 and samples pass unchanged.
    const double ratio = d->deviceRate > 0 && d->targetRate > 0 ? d->deviceRate / d->targetRate : 1.0;
    d->ratio.store(ratio, std::memory_order_relaxed);
}

bool InputCapture::start()
{
    if (d->running)
        return true;
    if (!open())
        return false;
    // Following starts only after the open, because watchRate() adds its listener only for a
    // running device.
    follow(true);
    return true;
}

void InputCapture::stop()
{
    // Following ends first, so a change reported from here on can no longer reopen the device.
    follow(false);
    close();
}

bool InputCapture::open()
{
    AudioHardware& hardware = *d->hardware;
    quint32 device = 0;
    if (hardware.read(kAudioSystemObject, {AudioProperty::DefaultInputDevice}, &device) != kAudioOk)
        device = 0;
    // Stored even when the open fails later: onDefaultInputChanged() compares against it to tell
    // whether the default has moved since the last attempt.
    d->device = device;
    if (device == 0) {
        qInfo("sonarglow: no input device to listen to");
        return false;
    }
    const AudioPropertyAddress inputStreams{AudioProperty::StreamConfiguration, AudioScope::Input};
    quint32 size = 0;
    if (hardware.propertyDataSize(device, inputStreams, &size) != kAudioOk || size == 0) {
        qInfo("sonarglow: the default input device reports no input streams");
        return false;
    }
    AudioStreamConfiguration streams;
    if (hardware.read(device, inputStreams, &streams) != kAudioOk || streams.channelsPerBuffer.isEmpty()
        || streams.totalChannels() == 0) {
        qInfo("sonarglow: the default input device has no input channels");
        return false;
    }
    double rate = 0;
    const bool rateRead = hardware.read(device, {AudioProperty::NominalSampleRate}, &rate) == kAudioOk;
    if (rateRead)
        d->deviceRate = rate;
    updateRatio();
    // Allocated here, before the IO procedure exists, because the callback must not allocate.
    // Later opens reuse the buffer.
    if (d->scratch.empty())
        d->scratch.resize(kScratchSamples);
    // No callback runs at this point, so its resampler state can be reset from the main thread.
    // Otherwise the first block would be interpolated from the last sample of an earlier run.
    d->resampler.position = 0;
    d->resampler.lastSample = 0;
    d->ring.discardBacklog();
    // Must be cleared before the device starts, or the callback would discard its blocks.
    d->stopping.store(false, std::memory_order_release);

    AudioIoProcId proc = 0;
    // An id of 0 counts as a failure too, since close() takes 0 to mean that there is nothing to
    // stop.
    if (hardware.createIoProc(device, &InputCapture::ioProc, d.get(), &proc) != kAudioOk || proc == 0) {
        qWarning("sonarglow: could not open a recording stream of the input device");
        d->ioProcId = 0;
        return false;
    }
    d->ioProcId = proc;
    if (hardware.startDevice(device, proc) != kAudioOk) {
        hardware.destroyIoProc(device, proc);
        d->ioProcId = 0;
        qWarning("sonarglow: could not start input capture");
        return false;
    }
    d->running = true;
    qInfo("sonarglow: listening to the input device as well (%.0f Hz, %u ch)", rateRead ? rate : 0.0,
          streams.totalChannels());
    return true;
}

void InputCapture::close()
{
    if (d->ioProcId == 0) {
        d->running = false;
        return;
    }
    // The flag makes a callback that still arrives return early; then the device is stopped, and
    // only then is its procedure destroyed. The ids are needed for both calls, so they are cleared
    // last.
    d->stopping.store(true, std::memory_order_release);
    d->hardware->stopDevice(d->device, d->ioProcId);
    d->hardware->destroyIoProc(d->device, d->ioProcId);
    d->ioProcId = 0;
    d->running = false;
    d->deviceRate = 0;
}

void InputCapture::reopen()
{
    close();
    // If the open fails, following stays on, so the next change of the default input tries again.
    if (open())
        watchRate();
    else
        qInfo("sonarglow: the new default input cannot be listened to; waiting for another");
}

void InputCapture::follow(bool on)
{
    if (on && !d->following) {
        AudioListenerId id = 0;
        if (d->hardware->addPropertyListener(kAudioSystemObject, {AudioProperty::DefaultInputDevice},
                                             [this] { onDefaultInputChanged(); }, &id)
            == kAudioOk) {
            d->defaultInputListener = id;
            // Set before watchRate(), which adds a listener only while following. When switching
            // off, it is cleared first, so the same call merely removes the listener.
            d->following = true;
        }
        watchRate();
    } else if (!on && d->following) {
        d->following = false;
        watchRate();
        d->hardware->removePropertyListener(kAudioSystemObject, {AudioProperty::DefaultInputDevice},
                                            d->defaultInputListener);
        d->defaultInputListener = 0;
    }
}

void InputCapture::watchRate()
{
    // The listener is removed from the device it was added to, not from d->device. After a switch
    // from device 41 to 57, open() has already stored 57 while the listener is still on 41.
    if (d->rateListenerDevice != 0) {
        d->hardware->removePropertyListener(d->rateListenerDevice, {AudioProperty::NominalSampleRate},
                                            d->rateListener);
        d->rateListenerDevice = 0;
        d->rateListener = 0;
    }
    if (!d->following || !d->running || d->device == 0)
        return;
    AudioListenerId id = 0;
    if (d->hardware->addPropertyListener(d->device, {AudioProperty::NominalSampleRate}, [this] { onRateChanged(); },
                                         &id)
        == kAudioOk) {
        d->rateListenerDevice = d->device;
        d->rateListener = id;
    }
}

void InputCapture::onDefaultInputChanged()
{
    if (!d->following)
        return;
    quint32 device = 0;
    // A failed read counts as no device, which differs from an open one and so closes it through
    // reopen().
    if (d->hardware->read(kAudioSystemObject, {AudioProperty::DefaultInputDevice}, &device) != kAudioOk)
        device = 0;
    if (device == d->device)
        return;
    qInfo("sonarglow: default input changed, following it");
    reopen();
}

void InputCapture::onRateChanged()
{
    // Reopening reads the new rate, recomputes the ratio and restarts the resampler, so no block
    // is converted with a mixture of old and new state.
    if (d->following)
        reopen();
}

// IO thread: no lock, no allocation.
void InputCapture::ioProc(const AudioBufferList* input, AudioBufferList* output, void* context)
{
    // Comes before every early return, so the output is silent even while stopping or without
    // input.
    silenceOutputBuffers(output);
    if (!context)
        return;
    Private& capture = *static_cast<Private*>(context);
    if (capture.stopping.load(std::memory_order_acquire) || !input || input->count == 0)
        return;
    float mono[kMaxCaptureFrames];
    const unsigned frames = downmixCaptureBuffers(input, mono);
    if (frames == 0)
        return;
    const double ratio = capture.ratio.load(std::memory_order_relaxed);
    std::vector<float>& scratch = capture.scratch;
    // Equal rates skip the resampler. From 44100 to 48000 Hz the ratio is 0.91875, and a block of
    // 441 frames becomes about 480 samples.
    if (std::abs(ratio - 1.0) >= kSameRateTolerance && !scratch.empty()) {
        const unsigned produced =
            resampleLinear(mono, frames, ratio, capture.resampler, scratch.data(), unsigned(scratch.size()));
        capture.ring.push(scratch.data(), produced);
        return;
    }
    capture.ring.push(mono, frames);
}

} // namespace sonarglow
