#pragma once

#include "analysis/FrameState.h"
#include "analysis/LevelFunctions.h"
#include "analysis/SpectrumAnalyzer.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class QTimer;

namespace sonarglow {

struct SampleRing;

// The Qt thread shell around the analysis core: on its own thread, every tick drains the
// capture rings (or synthesises a test signal), feeds the analyser and publishes at most one
// frame under a sequence counter that another thread reads without a lock. Slows its tick in
// long silence.
//
// Set ring, micRing and fakeAudio before moving the worker to its thread; afterwards talk
// to it only through queued slot calls and latestFrame().
class DspWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBands = FrameState::kDefaultBands;
    static constexpr int kTickMs = 16;
    static constexpr int kIdleTickMs = 100;
    static constexpr float kQuietDb = kQuietLevelDb;
    static constexpr int kQuietFramesBeforeIdle = 300;
    // Consecutive ticks without a new sample after which the capture counts as stalled
    // and its ticks as silent blocks (about 250 ms at the 16 ms tick).
    static constexpr int kStallTicks = 16;
    // Blank frames published while there is no capture format yet: enough for the picture to come
    // to rest and its clock to stop.
    static constexpr int kBlankFramesWithoutFormat = 8;

    explicit DspWorker(QObject* parent = nullptr);
    ~DspWorker() override;

    // Any thread: copy the last published frame into out. False when all four attempts met
    // a frame being rewritten; out is then left as the caller prepared it.
    bool latestFrame(FrameState& out) const;

    // For diagnostics and tests on the worker's own thread.
    const SpectrumAnalyzer& spectrumAnalyzer() const { return m_analyzer; }
    bool isIdle() const { return m_idle; }

    SampleRing* ring = nullptr;    // system audio, not owned; null disables analysis unless fakeAudio
    SampleRing* micRing = nullptr; // microphone, not owned; may be null
    bool fakeAudio = false;        // synthesise the input instead of reading the rings

signals:
    void audioBecameActive();
    void audioBecameSilent();
    void silenceRunChanged(int frames);

public slots:
    void start();
    void stop();
    void setFormat(double sampleRate, uint epoch);
    void setPermissionState(int state);
    void tick();
    // A loud block reached the system ring while the tick is slow (the ring's wake-up): tick now.
    void wake();

private:
    static constexpr std::size_t kFrameWords = sizeof(FrameState) / sizeof(std::uint32_t);
    using FrameWords = std::array<std::uint32_t, kFrameWords>;

    unsigned drainRings(unsigned fftLength);
    void mixMicrophone(unsigned n);
    void synthesise(unsigned n);
    void publish(const FrameState& frame);
    void applyIdle(bool nowIdle);

    std::vector<float> m_micBuffer;
    SpectrumAnalyzer m_analyzer;
    alignas(64) std::atomic<std::uint32_t> m_publishSeq{0};
    // The frame as words, each stored and loaded atomically, so a torn read is detected
    // by the counter rather than being a data race.
    alignas(64) mutable FrameWords m_publishedFrame;
    alignas(64) QTimer* m_timer = nullptr;
    std::vector<float> m_block;
    double m_phases[6] = {};
    double m_synthTime = 0.0;
    std::uint32_t m_noiseState = 22222;
    double m_sampleRate = 0.0;
    std::uint32_t m_requestedEpoch = 0;
    std::uint32_t m_appliedEpoch = 0;
    int m_permissionState = 0;
    bool m_audioActive = false;
    int m_quietFrames = 0;
    bool m_idle = false;
    int m_emptyTicks = 0;
    int m_blankFrames = 0; // published while there was no format
};

} // namespace sonarglow
