// SPDX-License-Identifier: MIT
#include "cli/row_spill.h"

#include "cli/render_support.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace granoscope::cli {

// Spools rows to an unnamed temporary file and reads them back. add() opens the file at its first
// call, writes each step where the one before ended and records the new end; replay() uses those
// offsets to start at a given step. The first failure sticks in error_, and from then on both
// decline to work. The object owns the open file, and closing it frees the storage.
RowSpill::~RowSpill()
{
    if (file_)
        std::fclose(file_);
}

RowSpill& RowSpill::operator=(RowSpill&& other) noexcept
{
    if (this != &other) {
        if (file_)
            std::fclose(file_);
        // Taking the handle out of `other` leaves a single owner, so the file is closed once.
        file_ = std::exchange(other.file_, nullptr);
        ends_ = std::move(other.ends_);
        error_ = std::move(other.error_);
        other.ends_.clear();
        other.error_.clear();
    }
    return *this;
}

void RowSpill::fail(const std::string& reason)
{
    if (error_.empty())
        error_ = "its rows could not be kept in a temporary file in " + temporaryFolder() + ": " +
                 reason;
}

void RowSpill::add(std::string_view rows)
{
    if (!error_.empty())
        return;
    if (!file_) {
        std::string pattern = temporaryFolder() + "/granoscope-rows-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            fail(std::strerror(errno));
            return;
        }
        ::unlink(pattern.c_str());
        file_ = ::fdopen(fd, "w+b");
        if (!file_) {
            fail(std::strerror(errno));
            ::close(fd);
            return;
        }
    }
    // After restart() this is 0, so a new run overwrites the old rows. Steps of 10 and 15 bytes
    // give ends 10 and 25, and replay(1) then starts at 10.
    const std::uint64_t start = ends_.empty() ? 0 : ends_.back();
    if (std::fseek(file_, static_cast<long>(start), SEEK_SET) != 0 ||
        std::fwrite(rows.data(), 1, rows.size(), file_) != rows.size()) {
        fail(std::strerror(errno));
        return;
    }
    ends_.push_back(start + rows.size());
}

bool RowSpill::replay(std::size_t first, const std::function<bool(std::string_view)>& put) const
{
    if (!error_.empty())
        return false;
    if (first >= ends_.size())
        return true;
    // pread goes past the stdio buffer, so rows still held there have to reach the file first.
    if (std::fflush(file_) != 0) {
        error_ = "its rows could not be kept in a temporary file in " + temporaryFolder() + ": " +
                 std::strerror(errno);
        return false;
    }
    constexpr std::uint64_t Piece = 1 << 20;
    std::string buffer;
    std::uint64_t at = first == 0 ? 0 : ends_[first - 1];
    const std::uint64_t end = ends_.back();
    while (at < end) {
        buffer.resize(static_cast<std::size_t>(std::min(Piece, end - at)));
        const ssize_t n =
            ::pread(::fileno(file_), buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = "its rows could not be read back from a temporary file in " +
                     temporaryFolder() + ": " +
                     (n < 0 ? std::string(std::strerror(errno)) : std::string("it was cut short"));
            return false;
        }
        // A piece is cut by size and may end inside a row. A refusal by `put` leaves error_ empty,
        // which sets it apart from a read failure.
        if (!put(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return false;
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace granoscope::cli
