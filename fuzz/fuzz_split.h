#pragma once
// Shared by the fuzz targets that need more than one file: the fuzz input is
// cut into parts at each pair of 0xFF bytes, a pair that no text file of the
// simulation holds, so a seed is simply the files joined by "\xff\xff".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope::fuzz {

inline std::vector<std::string> splitParts(const std::uint8_t* data, std::size_t size,
                                           std::size_t maxParts)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (parts.size() + 1 < maxParts) {
        const std::size_t cut = all.find("\xff\xff", from);
        if (cut == std::string_view::npos)
            break;
        parts.emplace_back(all.substr(from, cut - from));
        from = cut + 2;
    }
    parts.emplace_back(all.substr(from));
    return parts;
}

} // namespace granoscope::fuzz
