// The output file's header and step records read together with the two
// contact files, step after step, as "step by step" with contacts shown does.
// The fuzz input holds the three files, output / contact step file / contact
// record file, joined by "\xff\xff".

#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "fuzz_split.h"
#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace granoscope;
    auto parts = fuzz::splitParts(data, size, 3);
    parts.resize(3);
    auto output = NumberStream::fromText(parts[0], "output.dat");
    auto stepFile = NumberStream::fromText(parts[1], "cont2.dat");
    auto recordFile = NumberStream::fromText(parts[2], "cont.dat");

    ParticleModel model;
    ContactState contacts;
    try {
        readOutputHeader(*output, model);
        while (!output->atEnd()) {
            readStepRecord(*output, model, StepReadMode::Full);
            const ContactStepResult r =
                readContactStep(*stepFile, *recordFile, model.istep, contacts, model);
            if (r == ContactStepResult::Mismatch)
                break;
            if (contacts.ncont < 0 || contacts.ncont > ContactState::MaxContact)
                std::abort();
            averagesLine(contacts.avfn, contacts.avrot);
            markStrongContacts(contacts, model.nelem);
        }
    } catch (const ReadError&) {
    }
    return 0;
}
