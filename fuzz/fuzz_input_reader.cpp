// The input file reader on arbitrary bytes: it either fills the model or
// throws ReadError, and never writes outside the model's arrays.

#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace granoscope;
    auto in = NumberStream::fromText(std::string(reinterpret_cast<const char*>(data), size), "in");
    ParticleModel model;
    std::size_t logged = 0;
    const LogSink log = [&logged](const std::string& text) { logged += text.size(); };
    try {
        if (readInputFile(*in, model, log) == InputKind::Packing) {
            // A packing read to its end has consistent counts.
            if (model.ngrain != model.ng1 + model.ng2 + model.ng3 || model.nelem < 0 ||
                model.nelem > ParticleModel::MaxElement ||
                model.nelem != model.nel1 + model.nel2 + model.nel3)
                std::abort();
        }
    } catch (const ReadError&) {
    }
    return 0;
}
