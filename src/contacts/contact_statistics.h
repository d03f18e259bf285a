// SPDX-License-Identifier: MIT
#pragma once
// The numbers a researcher follows through a run: one row of statistics per
// step read with contacts, the rows of the run since its first step, their CSV
// form, and the distribution of the normalised forces f/<f> of one step.

#include "contacts/contact_state.h"

#include <cstdint>
#include <iosfwd>
#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace granoscope {

struct StepStatistics {
    std::int32_t istep = 0;
    std::int32_t ncon1 = 0;
    std::int32_t n2 = 0;      // contacts after the first ncon1
    double avfn = 0;          // mean normal force over all contacts
    double avrot = 0;         // mean relative rotation over the first ncon1
    std::int32_t nstrong = 0; // contacts whose force exceeds ratio x avfn
    double fnmax = 0;         // largest normal force
};

// The row of a step whose contacts were just read (ncont > 0).
StepStatistics stepStatistics(std::int32_t istep, const ContactState& c);

// The forces of the step in memory, fn(1..ncont).
std::span<const double> stepForces(const ContactState& c);

// "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn"
std::string statisticsCsvHeader();
// One row; the reals in the log's notation, so the file and the log agree digit for digit.
std::string statisticsCsvRow(const StepStatistics& s);

// The rows of the run as read since it last started from its first step
// (opening the output file, a rewind); a step read again after that start
// is a new row, as it is a new line in the log.
class StatisticsSeries {
  public:
    void restart()
    {
        rows_.clear();
        jumps_.clear();
    }
    void add(const StepStatistics& s) { rows_.push_back(s); }
    const std::vector<StepStatistics>& rows() const { return rows_; }
    // The run jumped: the next row was not read after the row before it.
    void jumped() { jumps_.push_back(rows_.size()); }
    // Whether row i (1 or more) was read right after row i - 1, with no jump between.
    bool readAfterPrevious(std::size_t i) const
    {
        return std::find(jumps_.begin(), jumps_.end(), i) == jumps_.end();
    }
    // Header and every row, one a line ("\n").
    void writeCsv(std::ostream& out) const;

  private:
    std::vector<StepStatistics> rows_;
    std::vector<std::size_t> jumps_; // indices of the rows read after a jump
};

// One bar of the f/<f> histogram: its centre and the probability density there.
struct DensityBin {
    double centre = 0;
    double density = 0;
};

// The probability density of f/<f> over equal-width bins from min(0, smallest)
// to the largest ratio; bins without a contact are left out (their log is -inf).
// Empty when there are no forces or the mean is not positive. `bins` 0 chooses
// about the square root of the number of contacts, between 5 and 40.
std::vector<DensityBin> forceDistribution(std::span<const double> fn, double avfn, int bins = 0);

} // namespace granoscope
