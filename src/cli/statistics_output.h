// SPDX-License-Identifier: MIT
#pragma once
// The --stats file of granoscope-render.

#include "cli/csv_output.h"
#include "contacts/contact_statistics.h"

namespace granoscope::cli {

// The --stats file, made and written as every CSV file of the command is.
class StatisticsOutput {
  public:
    StatisticsOutput(const std::optional<std::string>& path, std::ostream& out, std::ostream& err)
        : file_("the statistics file", path, out, err)
    {}
    // Writes the rows; false when the file could not be made or written.
    [[nodiscard]] bool write(const StatisticsSeries& series)
    {
        return file_.write([&series](std::ostream& s) { series.writeCsv(s); });
    }

  private:
    CsvOutput file_;
};

} // namespace granoscope::cli
