// SPDX-License-Identifier: MIT
#pragma once
// The CSV form of the measures: one row per step, one per chain, one per
// particle. Reals in full precision with a decimal point in every locale;
// an undefined value is an empty field.

#include "analysis/measures.h"

#include <cstdint>
#include <string>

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

} // namespace granoscope
