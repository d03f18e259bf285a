// SPDX-License-Identifier: MIT
#pragma once
// Playback state: whether the timer plays, and the stride between shown frames.

#include <cstdint>

namespace granoscope {

struct PlaybackState {
    // The stride stops at the top of its 16-bit range instead of wrapping.
    static constexpr std::int32_t MaxSkip = 32767;

    int ianim = 0;
    std::int32_t nskip = 0;

    // Steps one frame advances; computed once per tick, never overflowing.
    std::int64_t passes() const { return std::int64_t{nskip} + 1; }
    bool raiseSkip()
    {
        if (nskip >= MaxSkip)
            return false;
        ++nskip;
        return true;
    }
    bool lowerSkip()
    {
        if (nskip <= 0)
            return false;
        --nskip;
        return true;
    }
};

} // namespace granoscope
