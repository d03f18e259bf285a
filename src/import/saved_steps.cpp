// SPDX-License-Identifier: MIT
#include "import/saved_steps.h"

#include "import/import_error.h"
#include "model/number_stream.h"

namespace granoscope {

namespace {

// Returns an empty string when the stretch covers all the steps, which is how chooseStretch tells
// that nothing was left out. With 10 steps and a stretch from index 2 to 6, before is 2 and after
// is 10 - 1 - 6 = 3. The list must not be empty and s must lie inside it, or the unsigned
// subtraction wraps round.
std::string describeLeftOut(const std::vector<SavedStep>& steps, const Stretch& s, const char* unit)
{
    const std::size_t before = s.first;
    const std::size_t after = steps.size() - 1 - s.last;
    if (before == 0 && after == 0)
        return {};
    // The count of the first step stands for the whole stretch, since chooseStretch settles on
    // steps with one count before it calls this.
    std::string text = "imported " + std::string(unit) + "s " + steps[s.first].label + " to " +
                       steps[s.last].label + " (" + std::to_string(steps[s.first].count) +
                       " particles); left out ";
    const auto span = [&](std::size_t n, std::size_t a, std::size_t b) {
        return n == 1 ? "1 saved step at " + steps[a].label
                      : std::to_string(n) + " saved steps from " + steps[a].label + " to " +
                            steps[b].label;
    };
    if (before > 0)
        text += span(before, 0, s.first - 1);
    if (before > 0 && after > 0)
        text += " and ";
    if (after > 0)
        text += span(after, s.last + 1, steps.size() - 1);
    return text;
}

} // namespace

std::optional<std::pair<double, double>> parseTimeRange(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto a = parseDecimal(text.substr(0, colon));
    const auto b = parseDecimal(text.substr(colon + 1));
    // A equal to B is accepted and picks a single time. Testing both optionals first keeps the
    // comparison from reading an empty one.
    if (!a || !b || *a > *b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

Stretch chooseStretch(const std::vector<SavedStep>& steps, const std::optional<std::string>& range,
                      const std::string& file, const char* unit)
{
    if (steps.empty())
        throw ImportError(file, 0, "the file holds no saved step");
    Stretch s;
    if (range) {
        const auto r = parseTimeRange(*range);
        if (!r)
            throw ImportError(file, 0, "--times: expected A:B with A <= B, got \"" + *range + "\"");
        std::optional<std::size_t> first, last;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].time >= r->first && steps[i].time <= r->second) {
                if (!first)
                    first = i;
                last = i;
            }
        }
        if (!first)
            throw ImportError(file, 0,
                              "no saved " + std::string(unit) + " lies within --times " + *range);
        // Everything between the two ends is compared with the first step, and the error carries
        // the line of the step where the count first differs.
        for (std::size_t i = *first + 1; i <= *last; ++i)
            if (steps[i].count != steps[*first].count)
                throw ImportError(file, steps[i].line,
                                  "the particle count changes inside --times " + *range + ": " +
                                      std::to_string(steps[*first].count) + " at " + unit + " " +
                                      steps[*first].label + ", " + std::to_string(steps[i].count) +
                                      " at " + unit + " " + steps[i].label);
        s.first = *first;
        s.last = *last;
    } else {
        // Counts 50, 50, 60, 60, 60, 50 form runs of 2, 3 and 1, so the stretch becomes indices 2
        // to 4. Equal counts on both sides of a different one are not joined.
        std::size_t bestFirst = 0, bestLen = 0;
        for (std::size_t i = 0; i < steps.size();) {
            std::size_t j = i;
            while (j + 1 < steps.size() && steps[j + 1].count == steps[i].count)
                ++j;
            // A strict comparison, so that a later run of the same length does not replace the
            // earlier one.
            if (j - i + 1 > bestLen) {
                bestLen = j - i + 1;
                bestFirst = i;
            }
            // The next run starts right after this one, so each step is visited once.
            i = j + 1;
        }
        s.first = bestFirst;
        s.last = bestFirst + bestLen - 1;
        if (bestLen < steps.size())
            s.note = describeLeftOut(steps, s, unit) + ": the particle count changes there";
    }
    if (range) {
        const std::string text = describeLeftOut(steps, s, unit);
        if (!text.empty())
            s.note = text + " (outside --times)";
    }
    return s;
}

} // namespace granoscope
