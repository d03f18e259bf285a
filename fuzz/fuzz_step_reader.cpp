// SPDX-License-Identifier: MIT
// The output file's header and step records read together with the two
// contact files, step after step, as "step by step" with contacts shown does.
// The fuzz input holds the three files, output / contact step file / contact
// record file, joined by "\xff\xff".
//
// The model, the contacts and the three streams serve every input, and the
// streams read the input's own bytes: an input pays for the bytes it holds,
// not for arrays of full capacity nor for copies of itself. Every array
// entry a reader writes costs it at least one item read, so clearing as many
// entries as the input's items leaves them as fresh ones.

#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "fuzz_split.h"
#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using namespace granoscope;

struct Reused {
    ParticleModel model;
    ContactState contacts;
    NumberStream output{std::make_unique<MemorySource>(""), "output.dat"};
    NumberStream stepFile{std::make_unique<MemorySource>(""), "cont2.dat"};
    NumberStream recordFile{std::make_unique<MemorySource>(""), "cont.dat"};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Reused r;
    std::array<std::string_view, 3> parts;
    fuzz::splitParts(data, size, parts);
    r.output.restart(std::make_unique<fuzz::ViewSource>(parts[0]), "output.dat");
    r.stepFile.restart(std::make_unique<fuzz::ViewSource>(parts[1]), "cont2.dat");
    r.recordFile.restart(std::make_unique<fuzz::ViewSource>(parts[2]), "cont.dat");

    ParticleModel& model = r.model;
    ContactState& contacts = r.contacts;
    try {
        readOutputHeader(r.output, model);
        while (!r.output.atEnd()) {
            readStepRecord(r.output, model, StepReadMode::Full);
            const ContactStepResult result =
                readContactStep(r.stepFile, r.recordFile, model.istep, contacts, model);
            if (result == ContactStepResult::Mismatch)
                break;
            if (contacts.ncont < 0 || contacts.ncont > ContactState::MaxContact)
                std::abort();
            averagesLine(contacts.avfn, contacts.avrot);
            markStrongContacts(contacts, model.nelem);
        }
    } catch (const ReadError&) {
    }
    const auto items = r.output.itemsRead() + r.stepFile.itemsRead() + r.recordFile.itemsRead();
    model.clear(static_cast<std::size_t>(items) + 1);
    contacts.clear(static_cast<std::size_t>(items) + 1);
    return 0;
}
