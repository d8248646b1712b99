#pragma once

#include <cstdint>
#include <type_traits>

namespace sonarglow {

// One analysed moment of audio. Copied byte-wise from the analysis thread to the
// user-interface thread, so it holds no pointers and owns no memory.
// A default-constructed value is the blank frame every producer and reader starts from.
struct FrameState
{
    static constexpr int kMaxBands = 32;
    static constexpr int kDefaultBands = 28;

    std::uint32_t seq = 0;              // 0: no frame yet; the first analysed frame is 1
    std::int32_t bandCount = kDefaultBands;
    float bands[kMaxBands] = {};        // 0..1, lowest frequency first; entries >= bandCount stay 0
    float peaks[kMaxBands] = {};        // 0..1 peak holds
    float presence = 0.0f;              // > 0 while audio is active
    float levelDb = -120.0f;            // RMS of the analysis window; -120 = silence / no level
    float agcGainDb = 0.0f;             // automatic gain, -6..24 dB
    std::uint32_t formatEpoch = 0;
    std::int32_t permissionState = 0;   // PermissionState value, 0..4
};

static_assert(std::is_trivially_copyable_v<FrameState>);
static_assert(sizeof(FrameState) % sizeof(std::uint32_t) == 0);

} // namespace sonarglow
