// SPDX-License-Identifier: MIT
// The input file reader on arbitrary bytes: it either fills the model or
// throws ReadError, and never writes outside the model's arrays. The model and
// the stream serve every input, cleared as far as its items can have reached
// (see fuzz_step_reader.cpp).

#include "fuzz_split.h"
#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace granoscope;
    static ParticleModel model;
    static NumberStream in(std::make_unique<MemorySource>(""), "in");
    in.restart(std::make_unique<fuzz::ViewSource>(
                   std::string_view(reinterpret_cast<const char*>(data), size)),
               "in");
    std::size_t logged = 0;
    const LogSink log = [&logged](const std::string& text) { logged += text.size(); };
    try {
        if (readInputFile(in, model, log) == InputKind::Packing) {
            // A packing read to its end has consistent counts.
            if (model.ngrain != model.ng1 + model.ng2 + model.ng3 || model.nelem < 0 ||
                model.nelem > ParticleModel::MaxElement ||
                model.nelem != model.nel1 + model.nel2 + model.nel3)
                std::abort();
        }
    } catch (const ReadError&) {
    }
    model.clear(static_cast<std::size_t>(in.itemsRead()) + 1);
    return 0;
}
