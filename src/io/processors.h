// SPDX-License-Identifier: MIT
#pragma once
// How many processors this process may use: those of its affinity mask (as a
// taskset or a SLURM allocation sets it), fewer when its cgroup's CPU quota
// allows fewer, and never fewer than one.

#include <optional>
#include <string_view>

namespace granoscope {

int usableProcessors();

// The processors a cgroup v2 "cpu.max" text ("200000 100000", "max 100000")
// allows, rounded up; nothing when it sets no limit or cannot be read.
std::optional<int> cpuMaxProcessors(std::string_view cpuMax);
// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (quota -1: no limit).
std::optional<int> cfsQuotaProcessors(std::string_view quota, std::string_view period);

} // namespace granoscope
