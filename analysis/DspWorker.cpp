#include "analysis/DspWorker.h"

#include "analysis/LevelFunctions.h"
#include "capture/SampleRing.h"

#include <QTimer>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>

namespace sonarglow {

namespace {

constexpr int kReadAttempts = 4;

// The test signal: six oscillators an octave apart with slowly drifting levels, a bass
// pulse every half second and a little noise.
constexpr double kOscillatorHz[6] = {80.0, 160.0, 320.0, 640.0, 1280.0, 2560.0};
constexpr double kDriftRate[6] = {0.0, 1.01, 1.32, 1.63, 1.94, 2.25};
constexpr double kTwoPi = 2.0 * std::numbers::pi;

} // namespace

static_assert(alignof(DspWorker) == 64, "the counter and the frame keep cache lines of their own");

DspWorker::DspWorker(QObject* parent)
    : QObject(parent)
    , m_publishedFrame(std::bit_cast<FrameWords>(FrameState{}))
{
}

DspWorker::~DspWorker() = default;

void DspWorker::start()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kTickMs);
        connect(m_timer, &QTimer::timeout, this, &DspWorker::tick);
    }
    if (m_sampleRate > 0.0) {
        m_analyzer.configure(m_sampleRate, kBands);
        m_appliedEpoch = m_requestedEpoch;
    }
    m_emptyTicks = 0;
    m_timer->start();
}

void DspWorker::stop()
{
    if (m_timer)
        m_timer->stop();
    if (ring)
        ring->wakeOnSound.store(false, std::memory_order_relaxed);
}

void DspWorker::wake()
{
    // A wake-up that crossed the return to the normal tick, or a stop, changes nothing.
    if (m_idle && m_timer && m_timer->isActive())
        tick();
}

void DspWorker::setFormat(double sampleRate, uint epoch)
{
    m_sampleRate = sampleRate;
    m_requestedEpoch = epoch;
}

void DspWorker::setPermissionState(int state)
{
    m_permissionState = state;
}

void DspWorker::tick()
{
    if (!ring && !fakeAudio)
        return;

    // A new capture format: reconfigure, drop what was buffered under the old one and
    // publish nothing this tick.
    if (m_requestedEpoch != m_appliedEpoch && m_sampleRate > 0.0) {
        m_analyzer.configure(m_sampleRate, kBands);
        if (ring)
            ring->discardBacklog();
        m_appliedEpoch = m_requestedEpoch;
        m_emptyTicks = 0;
        return;
    }

    // No capture format yet (no sound server so far): nothing to analyse, so the tick is slow, and a
    // few blank frames let the picture come to rest until there is something to show.
    const int length = m_analyzer.fftSize();
    if (length == 0) {
        applyIdle(true);
        if (ring && m_blankFrames < kBlankFramesWithoutFormat) {
            ++m_blankFrames;
            FrameState frame;
            m_analyzer.analyzeSilent(frame);
            frame.formatEpoch = m_appliedEpoch;
            frame.permissionState = m_permissionState;
            publish(frame);
        }
        return;
    }
    const unsigned fftLength = unsigned(length);

    unsigned n = 0;
    bool stalled = false;
    if (fakeAudio) {
        if (m_block.size() < fftLength)
            m_block.resize(fftLength);
        synthesise(fftLength);
        m_analyzer.pushSamples(m_block.data(), fftLength);
        n = fftLength;
    } else {
        n = drainRings(fftLength);
        if (n > 0) {
            mixMicrophone(n);
            m_analyzer.pushSamples(m_block.data(), n);
        }
        // A capture that stops delivering must not freeze the last picture: after a
        // sustained run of empty ticks they count as silent blocks. Short gaps between
        // delivery periods keep re-analysing the window.
        m_emptyTicks = n == 0 ? std::min(m_emptyTicks + 1, kStallTicks) : 0;
        stalled = m_emptyTicks >= kStallTicks;
    }

    FrameState frame;
    const bool silentBlock = stalled
        || (m_idle && (n == 0 || isExactlyZero(m_block.data(), n) || rmsDb(m_block.data(), n) < kQuietDb));
    if (silentBlock)
        m_analyzer.analyzeSilent(frame);
    else if (!m_analyzer.analyze(frame))
        return;

    frame.formatEpoch = m_appliedEpoch;
    frame.permissionState = m_permissionState;
    publish(frame);

    // A level that is not a number counts as loud.
    if (frame.levelDb < kQuietDb) {
        const bool nowIdle = m_idle || m_quietFrames >= kQuietFramesBeforeIdle;
        if (m_quietFrames < INT_MAX)
            ++m_quietFrames;
        applyIdle(nowIdle);
    } else {
        m_quietFrames = 0;
        applyIdle(false);
    }

    const bool active = frame.presence > 0.0f;
    if (active != m_audioActive) {
        m_audioActive = active;
        if (active)
            emit audioBecameActive();
        else
            emit audioBecameSilent();
    }

    emit silenceRunChanged(int(std::min<std::uint32_t>(m_analyzer.silenceRun(), INT_MAX)));
}

unsigned DspWorker::drainRings(unsigned fftLength)
{
    const std::uint64_t limit = 2 * std::uint64_t(fftLength);
    std::uint64_t r = ring->readIndex.load(std::memory_order_relaxed);
    std::uint64_t w = ring->writeIndex.load(std::memory_order_acquire);
    // Only the newest N are analysed; more than two transform lengths behind is stale.
    if (w - r > limit) {
        r = w - limit;
        ring->readIndex.store(r, std::memory_order_release);
    }
    w = ring->writeIndex.load(std::memory_order_acquire);
    const unsigned n = unsigned(std::min(limit, w - r));
    if (n == 0)
        return 0;
    if (m_block.size() < n)
        m_block.resize(n);
    // The write index only grows, so this is never less than n.
    const unsigned count = unsigned(std::min<std::uint64_t>(n, ring->writeIndex.load(std::memory_order_acquire) - r));
    ring->copyOut(r, m_block.data(), count);
    ring->readIndex.store(r + count, std::memory_order_release);
    return count;
}

void DspWorker::mixMicrophone(unsigned n)
{
    if (!micRing)
        return;
    std::uint64_t r = micRing->readIndex.load(std::memory_order_relaxed);
    const std::uint64_t w = micRing->writeIndex.load(std::memory_order_acquire);
    std::uint64_t unread = w >= r ? w - r : 0;
    // A microphone that outruns the system ring is cut to what the system ring gave.
    if (unread > n) {
        r = w - n;
        micRing->readIndex.store(r, std::memory_order_release);
        unread = n;
    }
    const unsigned m = unsigned(unread);
    if (m == 0)
        return;
    if (m_micBuffer.size() < m)
        m_micBuffer.resize(m);
    micRing->copyOut(r, m_micBuffer.data(), m);
    micRing->readIndex.store(r + m, std::memory_order_release);

    float* out = m_block.data();
    const float* mic = m_micBuffer.data();
    for (unsigned i = 0; i < m; ++i)
        out[i] += mic[i];
    sanitize(out, n);
}

namespace {

// A sine whose angle grows by a fixed step per sample, advanced by rotating its phasor instead of
// being evaluated: one multiplication of complex numbers per sample. Seeded exactly every
// kSeedSpan samples, so its error stays far below a float's step.
struct Rotor
{
    double sine = 0.0;
    double cosine = 1.0;
    double stepSine = 0.0;
    double stepCosine = 1.0;

    void seed(double angle, double step)
    {
        sine = std::sin(angle);
        cosine = std::cos(angle);
        stepSine = std::sin(step);
        stepCosine = std::cos(step);
    }

    void advance()
    {
        const double next = sine * stepCosine + cosine * stepSine;
        cosine = cosine * stepCosine - sine * stepSine;
        sine = next;
    }
};

constexpr unsigned kSeedSpan = 512;

} // namespace

void DspWorker::synthesise(unsigned n)
{
    // The rate the analyser runs at: a new rate counts only with its epoch (or at start),
    // and a rate of 0 given later can never stop the clock.
    const double rate = m_analyzer.rate();
    const double dt = 1.0 / rate;
    double phaseStep[6];
    for (int k = 0; k < 6; ++k)
        phaseStep[k] = kTwoPi * kOscillatorHz[k] * dt;
    const double decayStep = std::exp(-6.0 * dt);

    // drift[0] is the bass level's sin(0.7 t), drift[k] the k-th partial's sin(s_k t + k).
    Rotor drift[6];
    Rotor oscillator[6];
    double env = 0.0;
    double pulseTime = 0.0; // t modulo the half-second pulse
    float* out = m_block.data();
    for (unsigned i = 0; i < n; ++i) {
        const double t = m_synthTime + double(i) * dt;
        const bool seeding = i % kSeedSpan == 0;
        // The pulse's decay is a recurrence too; near its restart the time is taken exactly.
        pulseTime += dt;
        if (seeding || pulseTime > 0.5 - 2.0 * dt) {
            pulseTime = std::fmod(t, 0.5);
            env = std::exp(-6.0 * pulseTime);
        } else {
            env *= decayStep;
        }
        if (seeding) {
            drift[0].seed(0.7 * t, 0.7 * dt);
            for (int k = 1; k < 6; ++k)
                drift[k].seed(kDriftRate[k] * t + double(k), kDriftRate[k] * dt);
        }

        double amplitude[6];
        amplitude[0] = (0.35 + 0.5 * env) * (0.5 + 0.5 * drift[0].sine);
        for (int k = 1; k < 6; ++k)
            amplitude[k] = 0.28 * (0.5 + 0.5 * drift[k].sine);

        double tone = 0.0;
        for (int k = 0; k < 6; ++k) {
            m_phases[k] += phaseStep[k];
            if (m_phases[k] > kTwoPi)
                m_phases[k] -= kTwoPi;
            if (seeding)
                oscillator[k].seed(m_phases[k], phaseStep[k]);
            tone += amplitude[k] * oscillator[k].sine;
            oscillator[k].advance();
            drift[k].advance();
        }

        m_noiseState = m_noiseState * 1103515245u + 12345u;
        const double noise = double((m_noiseState >> 16) & 0x7FFFu) / 16384.0 - 1.0;
        out[i] = float(0.22 * (tone + 0.22 * noise * (0.4 + 0.6 * env)));
    }
    m_synthTime += double(n) / rate;
}

void DspWorker::publish(const FrameState& frame)
{
    const FrameWords words = std::bit_cast<FrameWords>(frame);
    const std::uint32_t c = m_publishSeq.load(std::memory_order_relaxed);
    m_publishSeq.store(c + 1, std::memory_order_relaxed);
    // A reader that sees any of these words also sees the odd counter when it checks again.
    for (std::size_t i = 0; i < kFrameWords; ++i)
        std::atomic_ref<std::uint32_t>(m_publishedFrame[i]).store(words[i], std::memory_order_release);
    m_publishSeq.store(c + 2, std::memory_order_release);
}

bool DspWorker::latestFrame(FrameState& out) const
{
    FrameWords words;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const std::uint32_t s = m_publishSeq.load(std::memory_order_acquire);
        if (s & 1u)
            continue;
        for (std::size_t i = 0; i < kFrameWords; ++i)
            words[i] = std::atomic_ref<std::uint32_t>(m_publishedFrame[i]).load(std::memory_order_acquire);
        if (m_publishSeq.load(std::memory_order_acquire) == s) {
            out = std::bit_cast<FrameState>(words);
            return true;
        }
    }
    return false;
}

void DspWorker::applyIdle(bool nowIdle)
{
    if (nowIdle == m_idle)
        return;
    m_idle = nowIdle;
    if (m_timer)
        m_timer->setInterval(m_idle ? kIdleTickMs : kTickMs);
    // While the tick is slow, the first loud block of the capture wakes the worker at once.
    if (ring)
        ring->wakeOnSound.store(m_idle, std::memory_order_release);
}

} // namespace sonarglow
