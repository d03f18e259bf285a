// SPDX-License-Identifier: MIT
#include "export/leftover_parts.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace granoscope {

namespace {

// Passes over the digits at `at`; false when there is none.
bool digits(std::string_view s, std::size_t& at)
{
    const std::size_t from = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        ++at;
    return at > from;
}

bool take(std::string_view s, std::size_t& at, std::string_view what)
{
    // substr() cuts off at the end of s, so a rest that is too short simply differs; `at` moves
    // only on a match.
    if (s.substr(at, what.size()) != what)
        return false;
    at += what.size();
    return true;
}

} // namespace

// Matches from left to right with one shared position: ".temp1001.bmp.4321-7.part" gives pid 4321.
bool isFramePartName(const std::string& name, long& pid)
{
    const std::string_view s(name);
    std::size_t at = 0;
    if (!take(s, at, ".temp") || !digits(s, at))
        return false;
    bool extension = false;
    for (const std::string_view ext : {".bmp.", ".png.", ".svg.", ".pdf."})
        extension = extension || take(s, at, ext);
    const std::size_t pidAt = at;
    // At most nine digits, so the number fits a 32-bit pid_t and std::stol cannot overflow.
    if (!extension || !digits(s, at) || at - pidAt > 9)
        return false;
    pid = std::stol(name.substr(pidAt, at - pidAt));
    // pid is already set here, even if the rest of the name then fails to match.
    return take(s, at, "-") && digits(s, at) && take(s, at, ".part") && at == s.size();
}

bool isJobFolderName(const std::string& name, long& pid)
{
    const std::string_view s(name);
    std::size_t at = 0;
    if (!take(s, at, JobFolderPrefix) || !digits(s, at))
        return false;
    const std::size_t pidEnd = at;
    const std::size_t pidAt = std::string_view(JobFolderPrefix).size();
    // Exactly six characters must follow the dash; which ones is not checked.
    if (pidEnd - pidAt > 9 || !take(s, at, "-") || s.size() - at != 6)
        return false;
    pid = std::stol(name.substr(pidAt, pidEnd - pidAt));
    return true;
}

int removeLeftoverFrameParts(const std::string& folder)
{
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long pid = 0;
        const bool part = isFramePartName(name, pid);
        // For a part file the second test is skipped, so its pid stays. Zero must not reach
        // kill(), where it means the caller's whole process group.
        if ((!part && !isJobFolderName(name, pid)) || pid <= 0)
            continue;
        // Alive (or not ours to signal): its file stays.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        // A separate error code, so that one failed removal does not end the loop over the folder.
        std::error_code gone;
        // is_directory() follows links, hence the extra test: a link to a folder is left alone.
        if (part ? it->is_regular_file(gone) && std::filesystem::remove(it->path(), gone)
                 : it->is_directory(gone) && !it->is_symlink(gone) &&
                       std::filesystem::remove_all(it->path(), gone) > 0)
            ++removed;
    }
    return removed;
}

} // namespace granoscope
