// SPDX-License-Identifier: MIT
#include "import/import_stop.h"

#include <atomic>

namespace granoscope {

namespace {

// Keeps one address for the whole program: setImportStopFlag stores it, and throwIfImportStopped
// turns a nonzero value there into an exception; null disables the check.
std::atomic<const volatile std::sig_atomic_t*> stopFlag{nullptr};

} // namespace

void setImportStopFlag(const volatile std::sig_atomic_t* flag)
{
    stopFlag = flag;
}

void throwIfImportStopped()
{
    const volatile std::sig_atomic_t* flag = stopFlag.load(std::memory_order_relaxed);
    if (flag && *flag != 0)
        throw ImportStopped(static_cast<int>(*flag));
}

} // namespace granoscope
