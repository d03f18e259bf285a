// SPDX-License-Identifier: MIT
#pragma once
// Shared by the fuzz targets. A fuzz input that stands for more than one file
// is cut into parts at each pair of 0xFF bytes, a pair that no text file of the
// simulation holds, so a seed is simply the files joined by "\xff\xff". The
// parts are views into the input and a ViewSource hands one to a NumberStream
// without copying it: an input pays for no allocation of its size.

#include "model/number_stream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace granoscope::fuzz {

// The input cut into at most N parts; the last part takes the rest, parts
// beyond the count are empty. Returns the count (at least 1).
template <std::size_t N>
std::size_t splitParts(const std::uint8_t* data, std::size_t size,
                       std::array<std::string_view, N>& parts)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    parts.fill({});
    std::size_t count = 0, from = 0;
    while (count + 1 < N) {
        const std::size_t cut = all.find("\xff\xff", from);
        if (cut == std::string_view::npos)
            break;
        parts[count++] = all.substr(from, cut - from);
        from = cut + 2;
    }
    parts[count++] = all.substr(from);
    return count;
}

// Bytes that outlive the reading, handed out without a copy; at most `chunk`
// bytes a read, so that items cut at a buffer refill can be had as well.
class ViewSource : public ByteSource {
  public:
    explicit ViewSource(std::string_view text, std::size_t chunk = SIZE_MAX)
        : text_(text), chunk_(chunk)
    {}
    std::size_t read(char* buffer, std::size_t n) override
    {
        const std::size_t got = std::min({n, chunk_, text_.size() - pos_});
        if (got == 0)
            return 0; // an empty view may hold no pointer at all
        std::memcpy(buffer, text_.data() + pos_, got);
        pos_ += got;
        return got;
    }
    std::int64_t size() const override { return static_cast<std::int64_t>(text_.size()); }

  private:
    std::string_view text_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

} // namespace granoscope::fuzz
