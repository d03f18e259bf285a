// SPDX-License-Identifier: MIT
#pragma once
// A stop asked for from outside an import (SIGINT or SIGTERM): every reader
// of an import looks at it each time it reads a buffer of input (1 MiB, a few
// milliseconds of work) and then ends the import with ImportStopped, so that
// the hidden files of the unfinished run are removed on the way out.

#include <csignal>
#include <stdexcept>

namespace granoscope {

class ImportStopped : public std::runtime_error {
  public:
    explicit ImportStopped(int signal)
        : std::runtime_error("the import was stopped"), signal_(signal)
    {}
    int signal() const { return signal_; }

  private:
    int signal_;
};

// The flag a signal handler sets to the signal's number; nullptr: none.
void setImportStopFlag(const volatile std::sig_atomic_t* flag);
// Throws ImportStopped once the flag holds a signal.
void throwIfImportStopped();

} // namespace granoscope
