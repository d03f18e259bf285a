// SPDX-License-Identifier: MIT
#pragma once
// How many elements (and grains) a run may have and how many contacts one of
// its steps may hold: the limits at which a read fails. The defaults are the
// viewer's own; a user raises them for a large run (--capacity, File >
// "Capacity..."). The arrays follow the run, not the capacity: they grow as a
// read meets higher numbers, up to the capacity.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace granoscope {

struct Capacity {
    static constexpr std::int32_t DefaultElements = 50000;
    static constexpr std::int32_t DefaultContacts = 40000;
    // The most a user may ask for.
    static constexpr std::int32_t MostElements = 10'000'000;
    static constexpr std::int32_t MostContacts = 40'000'000;
    // Contacts that a raised element capacity brings when none are given.
    static constexpr std::int32_t ContactsPerElement = 4;

    std::int32_t elements = DefaultElements; // highest element number and grain number
    std::int32_t contacts = DefaultContacts; // most contacts in one step

    // At the default element capacity an element count of a grain is a
    // 16-bit field, as the files have always had it; a raised one reads it in 32 bits.
    bool sixteenBitCounts() const { return elements <= DefaultElements; }

    static Capacity most() { return {MostElements, MostContacts}; }
    // The larger of each limit.
    Capacity atLeast(const Capacity& other) const;

    friend bool operator==(const Capacity&, const Capacity&) = default;
};

// "ELEMENTS[,CONTACTS]": whole numbers from the defaults up to the most;
// without CONTACTS, 4 x ELEMENTS (at least the default, at most the most).
// On a bad text, nothing, with the reason in `error`.
[[nodiscard]] std::optional<Capacity> parseCapacity(std::string_view text, std::string& error);

// "ELEMENTS,CONTACTS" as parseCapacity reads it.
std::string capacityText(const Capacity& c);

} // namespace granoscope
