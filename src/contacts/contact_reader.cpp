// SPDX-License-Identifier: MIT
#include "contacts/contact_reader.h"

#include "contacts/parallel_records.h"

#include "model/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace granoscope {

namespace {

// The names of a contact record's items after its element numbers, for errors.
constexpr const char* ContactValues[] = {"contact x", "contact y", "contact direction",
                                         "normal force", "seventh contact item"};

// The relative turns of the first `count` contacts, summed in their order.
double turnSum(const ContactState& c, const ParticleModel& m, int count)
{
    double sum = 0;
    for (int i = 1; i <= count; ++i)
        sum += relativeTurn(m, c.iec[i][0], std::abs(c.iec[i][1]));
    return sum;
}

[[noreturn]] void beyond(const NumberStream& in, const std::string& what, long long value)
{
    throw in.errorAtLastItem(what, std::to_string(value) + " (beyond the capacity)");
}

} // namespace

std::string generalNumber(double v)
{
    // Exponents keep their sign and at least two digits: 1E-05, 1E+20.
    return generalNumber(v, 15);
}

std::string averagesLine(double avfn, double avrot)
{
    return msg::averages(generalNumber(avfn), generalNumber(avrot));
}

namespace {

// readContactStep(); without a model, the turns are not summed.
ContactStepResult readContactStepOf(NumberStream& stepFile, NumberStream& recordFile,
                                    std::int32_t istep, ContactState& c, const ParticleModel* m,
                                    bool setStepOneMean)
{
    const std::int32_t s = stepFile.nextInt32("contact step number");
    // The whole step line is read before its counts are checked, and both
    // element numbers before either is: a second attempt reads on from there.
    // An error still names the count at fault.
    const std::int32_t ncon1 = stepFile.nextInt32("ncon1");
    const NumberStream::ItemPlace ncon1Place = stepFile.lastItemPlace();
    const std::int32_t n2 = stepFile.nextInt32("number of further contacts");
    if (ncon1 < 0)
        throw stepFile.errorAt(ncon1Place, "a contact count ncon1 of 0 or more",
                               std::to_string(ncon1) + " (a negative count)");
    const std::string most = std::to_string(c.capacity.contacts);
    if (ncon1 > c.capacity.contacts)
        throw stepFile.errorAt(ncon1Place, "ncon1 within 0.." + most,
                               std::to_string(ncon1) + " (beyond the capacity)");
    if (n2 < 0)
        throw stepFile.errorAtLastItem("a number of further contacts of 0 or more",
                                       std::to_string(n2) + " (a negative count)");
    if (static_cast<long long>(ncon1) + n2 > c.capacity.contacts)
        beyond(stepFile, "at most " + most + " contacts in a step",
               static_cast<long long>(ncon1) + n2);
    c.ncon1 = ncon1;
    c.ncont = ncon1 + n2;
    c.reserveContacts(static_cast<std::size_t>(c.ncont));
    if (s != istep)
        return ContactStepResult::Mismatch;

    c.avfn = 0;
    c.avrot = 0;
    if (c.ncont == 0)
        return ContactStepResult::NoContacts;
    // The turns are summed after the records are read: their angles lie all
    // over the model, and looked up in a loop of their own the look-ups
    // overlap instead of waiting one by one between the records' numbers.
    int i = 1;
    if (readRecordsOnThreads(recordFile, c, recordReadThreads(c))) {
        // The sum in the records' order, as the loop below sums it.
        for (int k = 1; k <= c.ncont; ++k)
            c.avfn += c.fn[k];
        i = c.ncont + 1;
    }
    try {
        for (; i <= c.ncont; ++i) {
            const std::int32_t e1 = recordFile.nextInt32("first element");
            const std::int32_t e2 = recordFile.nextInt32("second element");
            const std::int32_t top = c.capacity.elements;
            if (e1 < 0 || e1 > top)
                beyond(recordFile, "an element number within 0.." + std::to_string(top), e1);
            if (e2 < -top || e2 > top)
                beyond(recordFile,
                       "an element number within -" + std::to_string(top) + ".." +
                           std::to_string(top),
                       e2);
            const std::int32_t e2abs = e2 < 0 ? -e2 : e2;
            // The marks stand at the element numbers the contacts name.
            if (static_cast<std::size_t>(std::max(e1, e2abs)) >= c.isel.size())
                c.reserveMarks(static_cast<std::size_t>(std::max(e1, e2abs)));
            c.iec[i] = {e1, e2};
            double v[5];
            recordFile.nextReals(v, 5, ContactValues);
            c.xc[i] = v[0];
            c.yc[i] = v[1];
            c.angc[i] = v[2];
            c.fn[i] = -v[3];
            c.avfn += c.fn[i];
        }
    } catch (...) {
        // The sum as it stands when a record fails: that of the whole records before it.
        if (m)
            c.avrot = turnSum(c, *m, std::min(i - 1, c.ncon1));
        throw;
    }
    c.avfn /= c.ncont;
    if (istep == 1 && setStepOneMean)
        c.avfn0 = c.avfn;
    if (m)
        c.avrot = c.ncon1 != 0 ? turnSum(c, *m, c.ncon1) / c.ncon1 : 0.0;
    return ContactStepResult::Read;
}

} // namespace

ContactStepResult readContactStep(NumberStream& stepFile, NumberStream& recordFile,
                                  std::int32_t istep, ContactState& c, const ParticleModel& m,
                                  bool setStepOneMean)
{
    return readContactStepOf(stepFile, recordFile, istep, c, &m, setStepOneMean);
}

ContactStepResult readContactStepWithoutTurns(NumberStream& stepFile, NumberStream& recordFile,
                                              std::int32_t istep, ContactState& c)
{
    return readContactStepOf(stepFile, recordFile, istep, c, nullptr, false);
}

double meanRelativeRotation(const ContactState& c, const ParticleModel& m)
{
    if (c.ncon1 <= 0)
        return 0.0;
    return turnSum(c, m, c.ncon1) / c.ncon1;
}

void markStrongContacts(ContactState& c, int nelem)
{
    if (nelem > 0)
        c.reserveMarks(static_cast<std::size_t>(std::min(nelem, c.capacity.elements)));
    const int top = std::min(nelem, static_cast<int>(c.isel.size()) - 1);
    for (int e = 1; e <= top; ++e)
        c.isel[e] = 0;
    const double threshold = static_cast<double>(c.ratio) * c.avfn;
    for (int i = 1; i <= c.ncont; ++i) {
        if (c.fn[i] > threshold) {
            c.isel[c.iec[i][0]] = -1;
            if (c.iec[i][1] != 0)
                c.isel[std::abs(c.iec[i][1])] = -1;
        }
    }
}

} // namespace granoscope
