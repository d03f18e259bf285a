// SPDX-License-Identifier: MIT
#include "analysis/measure_csv.h"

#include <optional>
#include <ostream>

namespace granoscope {

namespace {

// Turns the measures of a step into CSV text and keeps that text, step by step, until it is
// written to a stream. The helpers put the comma before their value, so a row must start with the
// step number and its fields must follow the order of the matching header. A series formats a step
// as soon as it is added, so writing only prints a header and the stored strings.
void real(std::string& row, double v)
{
    row += ',';
    row += measureNumber(v);
}

// An undefined value still writes its comma, so the later columns keep their places.
void real(std::string& row, const std::optional<double>& v)
{
    row += ',';
    if (v)
        row += measureNumber(*v);
}

void whole(std::string& row, long long v)
{
    row += ',';
    row += std::to_string(v);
}

} // namespace

std::string measuresCsvHeader()
{
    return "step,z,z_mech,rattlers,a,theta_phi,sxx,syy,sxy,p,q,q/p,theta_sigma,strong_share,"
           "strong_p_share,a_strong,a_weak,beta,chains,chain_share,chain_mean,chain_max";
}

std::string measuresCsvRow(std::int32_t istep, const StepMeasures& s)
{
    std::string row = std::to_string(istep);
    real(row, s.z);
    real(row, s.zMech);
    whole(row, s.rattlers);
    real(row, s.a);
    real(row, s.thetaPhi);
    real(row, s.sxx);
    real(row, s.syy);
    real(row, s.sxy);
    real(row, s.p);
    real(row, s.q);
    real(row, s.qOverP);
    real(row, s.thetaSigma);
    real(row, s.strongShare);
    real(row, s.strongPShare);
    real(row, s.aStrong);
    real(row, s.aWeak);
    real(row, s.beta);
    whole(row, s.chains);
    real(row, s.chainShare);
    real(row, s.chainMean);
    whole(row, s.chainMax);
    return row;
}

std::string chainsCsvHeader()
{
    return "step,chain,size,mean_s,theta_chain,grains";
}

std::string chainsCsvRows(std::int32_t istep, const StepMeasures& s)
{
    std::string rows;
    for (std::size_t i = 0; i < s.chainList.size(); ++i) {
        const ChainMeasures& ch = s.chainList[i];
        rows += std::to_string(istep);
        // Chains are numbered from 1, which matches the chain number kept with each grain, where 0
        // means no chain.
        whole(rows, static_cast<long long>(i) + 1);
        whole(rows, ch.size);
        real(rows, ch.meanS);
        real(rows, ch.theta);
        // The quotes hold the grain numbers together as one field, so the column count does not
        // depend on the chain's size.
        rows += ",\"";
        for (std::size_t j = 0; j < ch.grains.size(); ++j) {
            if (j > 0)
                rows += ' ';
            rows += std::to_string(ch.grains[j]);
        }
        rows += "\"\n";
    }
    return rows;
}

std::string grainsCsvHeader()
{
    return "step,grain,x,y,contacts,s,theta_d,sxx,syy,sxy,chain";
}

std::string grainsCsvRows(std::int32_t istep, const StepMeasures& s)
{
    std::string rows;
    // Entry 0 is a filler, as grains count from 1; an empty list gives no rows.
    for (std::size_t g = 1; g < s.grains.size(); ++g) {
        const GrainMeasures& gm = s.grains[g];
        if (!gm.particle)
            continue;
        rows += std::to_string(istep);
        whole(rows, static_cast<long long>(g));
        real(rows, gm.x);
        real(rows, gm.y);
        whole(rows, gm.contacts);
        if (gm.hasStress) {
            real(rows, gm.s);
            real(rows, gm.thetaD);
            real(rows, gm.sigma.xx);
            real(rows, gm.sigma.yy);
            real(rows, gm.sigma.xy);
        } else {
            // Five empty fields stand for s, theta_d, sxx, syy and sxy, so that chain stays in the
            // last column.
            rows += ",,,,,";
        }
        whole(rows, gm.chain);
        rows += '\n';
    }
    return rows;
}

void MeasuresSeries::add(std::int32_t istep, const StepMeasures& s, const MeasureRowKinds& kinds)
{
    // A form that is not asked for stays an empty string, but the step is still stored, so the
    // entries follow the order of the add calls.
    Step step;
    if (kinds.measures)
        step.measures = measuresCsvRow(istep, s);
    if (kinds.chains)
        step.chains = chainsCsvRows(istep, s);
    if (kinds.grains)
        step.grains = grainsCsvRows(istep, s);
    steps_.push_back(std::move(step));
}

void MeasuresSeries::writeMeasures(std::ostream& out) const
{
    out << measuresCsvHeader() << '\n';
    for (const Step& s : steps_)
        out << s.measures << '\n';
}

void MeasuresSeries::writeChains(std::ostream& out) const
{
    out << chainsCsvHeader() << '\n';
    for (const Step& s : steps_)
        out << s.chains;
}

void MeasuresSeries::writeGrains(std::ostream& out) const
{
    out << grainsCsvHeader() << '\n';
    for (const Step& s : steps_)
        out << s.grains;
}

} // namespace granoscope
