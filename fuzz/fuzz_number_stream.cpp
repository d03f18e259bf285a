// SPDX-License-Identifier: MIT
// The number scanner on arbitrary bytes: reals, 16-bit and 32-bit whole
// numbers taken in turn until the end or the first error. The first byte picks
// how many bytes the source hands over per read, so that items cut at a
// buffer refill are scanned as well as items that sit in one block. The two
// streams serve every input and read its own bytes, so an input pays neither
// for their buffers nor for copies of itself.

#include "fuzz_split.h"
#include "model/number_stream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

void readAll(granoscope::NumberStream& in)
{
    try {
        for (std::int64_t i = 0; !in.atEnd(); ++i) {
            switch (i % 3) {
            case 0: {
                const double v = in.nextReal("real");
                if (!std::isfinite(v))
                    std::abort(); // the scanner promises finite reals only
                break;
            }
            case 1:
                in.nextInt16("int16");
                break;
            default:
                in.nextInt32("int32");
                break;
            }
        }
        // Past the end every further item must fail, not read stale bytes.
        try {
            in.nextReal("past the end");
            std::abort();
        } catch (const granoscope::ReadError&) {
        }
    } catch (const granoscope::ReadError& e) {
        // The message is built from the offending bytes; touch it.
        if (std::strlen(e.what()) == 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    using granoscope::MemorySource, granoscope::NumberStream, granoscope::fuzz::ViewSource;
    static NumberStream whole(std::make_unique<MemorySource>(""), "fuzz");
    static NumberStream pieces(std::make_unique<MemorySource>(""), "fuzz");
    whole.restart(std::make_unique<ViewSource>(text), "fuzz");
    readAll(whole);
    pieces.restart(std::make_unique<ViewSource>(text, chunk), "fuzz");
    readAll(pieces);

    // The prompt answer parser takes the same bytes as one typed line.
    (void)granoscope::parseDecimal(text); // only that it returns
    return 0;
}
