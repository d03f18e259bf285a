// SPDX-License-Identifier: MIT
#pragma once
// The rows of a CSV file of granoscope-render kept, step by step, in a
// temporary file without a name while the run goes, so that memory does not
// grow with the run (--grains: one row per particle per step). The file the
// user asked for is written from it at the end, as the other CSV files are.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace granoscope::cli {

class RowSpill {
  public:
    RowSpill() = default;
    ~RowSpill();
    RowSpill(RowSpill&& other) noexcept { *this = std::move(other); }
    RowSpill& operator=(RowSpill&& other) noexcept;
    RowSpill(const RowSpill&) = delete;
    RowSpill& operator=(const RowSpill&) = delete;

    // Adds the rows of one step (the temporary file is made at the first).
    void add(std::string_view rows);
    // Forgets every step: the run started again from its first step.
    void restart() { ends_.clear(); }
    std::size_t steps() const { return ends_.size(); }
    // Hands the rows of the steps from `first` on to `put`, in pieces of at
    // most 1 MiB; false when they could not be kept (see error()) or `put`
    // returned false.
    bool replay(std::size_t first, const std::function<bool(std::string_view)>& put) const;
    // Why the rows could not be kept: the folder and the reason; empty if they were.
    const std::string& error() const { return error_; }

  private:
    void fail(const std::string& reason);

    std::FILE* file_ = nullptr;
    std::vector<std::uint64_t> ends_; // where each step's rows end
    mutable std::string error_;
};

} // namespace granoscope::cli
