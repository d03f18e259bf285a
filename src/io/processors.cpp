// SPDX-License-Identifier: MIT
#include "io/processors.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>

namespace granoscope {

namespace {

// Reads the whole text as one number, after trimming the blanks and the line break that the
// kernel's files end with; from_chars would stop at them and the end check would then refuse the
// number.
std::optional<long long> wholeNumber(std::string_view s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    long long n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return n;
}

std::optional<int> quotaProcessors(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return std::nullopt;
    // Rounded up, so that part of a processor counts as one: a quota of 150000 in a period of
    // 100000 gives (150000 + 99999) / 100000 = 2.
    return static_cast<int>(std::max<long long>(1, (quota + period - 1) / period));
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    // A file that cannot be opened gives an empty string, which the parsers below take as no
    // limit. Callers can therefore try paths that may not exist.
    return in ? s.str() : std::string();
}

// The cgroup (v2 unified, or v1's cpu controller) this process is in, from /proc/self/cgroup.
std::optional<int> cgroupProcessors()
{
    std::istringstream lines(fileText("/proc/self/cgroup"));
    std::optional<int> least;
    // Keeps the smallest limit seen; a missing one changes nothing.
    const auto take = [&least](std::optional<int> n) {
        if (n && (!least || *n < least))
            least = n;
    };
    for (std::string line; std::getline(lines, line);) {
        // "0::/path" (v2) or "4:cpu,cpuacct:/path" (v1).
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        // In "4:cpu,cpuacct:/job" the colons are at 1 and 13, which gives the controllers
        // "cpu,cpuacct" and the path "/job". A v2 line has nothing between its colons.
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            // The limit of any cgroup on the way to the root applies.
            for (std::string p = path;; p = p.substr(0, p.rfind('/'))) {
                // For "/a/b" this reads the cpu.max of "/a/b", then of "/a", then of the root,
                // where `p` is empty and the loop ends.
                take(cpuMaxProcessors(fileText("/sys/fs/cgroup" + p + "/cpu.max")));
                if (p.empty() || p == "/")
                    break;
            }
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            // The controller may be mounted under either name; the one that is absent reads as
            // empty and sets no limit.
            for (const std::string root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"})
                take(cfsQuotaProcessors(fileText(root + path + "/cpu.cfs_quota_us"),
                                        fileText(root + path + "/cpu.cfs_period_us")));
        }
    }
    return least;
}

} // namespace

std::optional<int> cpuMaxProcessors(std::string_view cpuMax)
{
    const auto blank = cpuMax.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const auto quota = wholeNumber(cpuMax.substr(0, blank)); // "max" is no number: no limit
    const auto period = wholeNumber(cpuMax.substr(blank + 1));
    if (!quota || !period)
        return std::nullopt;
    return quotaProcessors(*quota, *period);
}

std::optional<int> cfsQuotaProcessors(std::string_view quota, std::string_view period)
{
    const auto q = wholeNumber(quota);
    const auto p = wholeNumber(period);
    if (!q || !p)
        return std::nullopt;
    return quotaProcessors(*q, *p);
}

int usableProcessors()
{
    // May be 0 when the number is unknown. The affinity mask replaces it if it can be read, and
    // the last line raises a remaining 0 to 1.
    int n = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
    if (const auto quota = cgroupProcessors())
        n = std::min(n, *quota);
    return std::max(1, n);
}

} // namespace granoscope
