// SPDX-License-Identifier: MIT
#pragma once
// The CSV form of the measures: one row per step, one per chain, one per
// particle. Reals in full precision with a decimal point in every locale;
// an undefined value is an empty field.

#include "analysis/measures.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace granoscope {

// "step,z,z_mech,rattlers,a,theta_phi,sxx,syy,sxy,p,q,q/p,theta_sigma,
// strong_share,strong_p_share,a_strong,a_weak,beta,chains,chain_share,
// chain_mean,chain_max"
std::string measuresCsvHeader();
std::string measuresCsvRow(std::int32_t istep, const StepMeasures& s);

// "step,chain,size,mean_s,theta_chain,grains"
std::string chainsCsvHeader();
// One line per chain, each ending in "\n"; the grains in one quoted field.
std::string chainsCsvRows(std::int32_t istep, const StepMeasures& s);

// "step,grain,x,y,contacts,s,theta_d,sxx,syy,sxy,chain"
std::string grainsCsvHeader();
// One line per particle, each ending in "\n".
std::string grainsCsvRows(std::int32_t istep, const StepMeasures& s);

// Which of the three CSV forms a series keeps.
struct MeasureRowKinds {
    bool measures = false, chains = false, grains = false;
    bool any() const { return measures || chains || grains; }
};

// The CSV rows of the steps of a run since it last started from its first
// step, as the statistics rows are kept.
class MeasuresSeries {
  public:
    struct Step {
        std::string measures; // one row, without its line end
        std::string chains;   // rows, each ending in "\n"
        std::string grains;   // rows, each ending in "\n"
    };
    void restart() { steps_.clear(); }
    void add(std::int32_t istep, const StepMeasures& s, const MeasureRowKinds& kinds);
    void append(const Step& step) { steps_.push_back(step); }
    const std::vector<Step>& steps() const { return steps_; }
    // Header and rows of one form, one a line ("\n").
    void writeMeasures(std::ostream& out) const;
    void writeChains(std::ostream& out) const;
    void writeGrains(std::ostream& out) const;

  private:
    std::vector<Step> steps_;
};

} // namespace granoscope
