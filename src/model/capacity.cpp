// SPDX-License-Identifier: MIT
#include "model/capacity.h"

#include <algorithm>
#include <charconv>

namespace granoscope {

namespace {

// The whole of `s` must be a number that fits 64 bits; blanks and trailing text are refused. One
// '+' is stepped over because from_chars does not take it.
std::optional<std::int64_t> wholeNumber(std::string_view s)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return n;
}

} // namespace

Capacity Capacity::atLeast(const Capacity& other) const
{
    // Each limit is compared by itself, so the result may equal neither input: 60000,40000 and
    // 50000,90000 give 60000,90000.
    return {std::max(elements, other.elements), std::max(contacts, other.contacts)};
}

std::optional<Capacity> parseCapacity(std::string_view text, std::string& error)
{
    const auto comma = text.find(',');
    const std::string_view first = text.substr(0, comma);
    const auto elements = wholeNumber(first);
    std::optional<std::int64_t> contacts;
    // A comma promises a second number: "60000," is an error and does not fall back to the derived
    // contacts.
    if (comma != std::string_view::npos)
        contacts = wholeNumber(text.substr(comma + 1));
    const bool bad = !elements || (comma != std::string_view::npos && !contacts);
    // `bad` must come first, since it keeps `elements` from being read when it is empty. The range
    // check also makes the casts to 32 bits below lossless.
    if (bad || *elements < Capacity::DefaultElements || *elements > Capacity::MostElements ||
        (contacts &&
         (*contacts < Capacity::DefaultContacts || *contacts > Capacity::MostContacts))) {
        error = "expected ELEMENTS[,CONTACTS], elements from " +
                std::to_string(Capacity::DefaultElements) + " to " +
                std::to_string(Capacity::MostElements) + " and contacts from " +
                std::to_string(Capacity::DefaultContacts) + " to " +
                std::to_string(Capacity::MostContacts) + ", got \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    Capacity c;
    c.elements = static_cast<std::int32_t>(*elements);
    // The product is taken in 64 bits, then held within the limits: 100000 elements bring 400000
    // contacts, and the most elements, 10000000, bring exactly the most contacts, 40000000.
    c.contacts = static_cast<std::int32_t>(
        contacts ? *contacts
                 : std::clamp<std::int64_t>(*elements * Capacity::ContactsPerElement,
                                            Capacity::DefaultContacts, Capacity::MostContacts));
    return c;
}

std::string capacityText(const Capacity& c)
{
    return std::to_string(c.elements) + "," + std::to_string(c.contacts);
}

} // namespace granoscope
