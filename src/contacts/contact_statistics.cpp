// SPDX-License-Identifier: MIT
#include "contacts/contact_statistics.h"

#include "contacts/contact_reader.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace granoscope {

// Entry 0 of the 1-based arrays is never a contact, so the view starts at entry 1. Its length is
// ncont held within the entries that exist; a step without contacts gives an empty view. It points
// into c.fn, so a reserveContacts() that grows the arrays leaves it dangling.
std::span<const double> stepForces(const ContactState& c)
{
    const auto n = static_cast<std::size_t>(
        std::clamp(c.ncont, 0, static_cast<std::int32_t>(c.fn.size()) - 1));
    return std::span<const double>(c.fn).subspan(1, n);
}

StepStatistics stepStatistics(std::int32_t istep, const ContactState& c)
{
    StepStatistics s;
    s.istep = istep;
    s.ncon1 = c.ncon1;
    s.n2 = c.ncont - c.ncon1;
    s.avfn = c.avfn;
    s.avrot = c.avrot;
    // The strong-contact test of "grain select", with the same single-precision ratio.
    const double threshold = static_cast<double>(c.ratio) * c.avfn;
    const auto forces = stepForces(c);
    for (const double f : forces)
        s.nstrong += f > threshold ? 1 : 0;
    // max_element of an empty range must not be dereferenced, so without contacts fnmax keeps its
    // 0.
    if (!forces.empty())
        s.fnmax = *std::max_element(forces.begin(), forces.end());
    return s;
}

std::string statisticsCsvHeader()
{
    return "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn";
}

std::string statisticsCsvRow(const StepStatistics& s)
{
    // The fields stand in the order of statisticsCsvHeader(); change both together.
    return std::to_string(s.istep) + ',' + std::to_string(s.ncon1) + ',' + std::to_string(s.n2) +
           ',' + generalNumber(s.avfn) + ',' + generalNumber(s.avrot) + ',' +
           std::to_string(s.nstrong) + ',' + generalNumber(s.fnmax);
}

void StatisticsSeries::writeCsv(std::ostream& out) const
{
    out << statisticsCsvHeader() << '\n';
    for (const StepStatistics& s : rows_)
        out << statisticsCsvRow(s) << '\n';
}

std::vector<DensityBin> forceDistribution(std::span<const double> fn, double avfn, int bins)
{
    std::vector<DensityBin> out;
    // Written as !(avfn > 0) so that a NaN mean is turned away too.
    if (fn.empty() || !(avfn > 0) || !std::isfinite(avfn))
        return out;
    // Starting both at 0 keeps zero inside the range even when all forces have one sign.
    double lo = 0, hi = 0;
    for (const double f : fn) {
        const double r = f / avfn;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return out;
    // 1000 forces give ceil(31.6) = 32 bins; 10 forces give 4, raised to 5.
    if (bins <= 0)
        bins = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(fn.size())))), 5,
                          40);
    const double width = (hi - lo) / bins;
    std::vector<long long> counts(static_cast<std::size_t>(bins), 0);
    for (const double f : fn) {
        // The largest ratio falls on the upper edge and would index one past the end: with lo 0,
        // hi 2 and 5 bins, ratio 2 gives 5 and is counted in bin 4.
        const int k = std::min(bins - 1, static_cast<int>((f / avfn - lo) / width));
        ++counts[static_cast<std::size_t>(std::max(0, k))];
    }
    // Scales the counts so that the bars' areas add up to 1: for 10 forces and width 0.4, a bin of
    // 3 has density 3 / 4 = 0.75.
    const double norm = 1.0 / (static_cast<double>(fn.size()) * width);
    for (int k = 0; k < bins; ++k)
        if (counts[static_cast<std::size_t>(k)] > 0)
            out.push_back({lo + (k + 0.5) * width, counts[static_cast<std::size_t>(k)] * norm});
    return out;
}

} // namespace granoscope
