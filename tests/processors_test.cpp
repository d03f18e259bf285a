// SPDX-License-Identifier: MIT
// The processors this process may use: its affinity mask and its cgroup's CPU
// quota, which --jobs auto follows.

#include "cli/render_jobs.h"
#include "cli/render_options.h"
#include "io/processors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

namespace granoscope {
namespace {

TEST(Processors, CgroupQuotasInWholeProcessorsRoundedUp)
{
    struct Case {
        const char* cpuMax;
        std::optional<int> processors;
    } cases[] = {
        {"200000 100000\n", 2},    {"max 100000\n", std::nullopt}, {"150000 100000", 2},
        {"50000 100000", 1},       {"100000 100000", 1},           {"", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpuMax);
        EXPECT_EQ(cpuMaxProcessors(c.cpuMax), c.processors);
    }
    EXPECT_EQ(cfsQuotaProcessors("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(cfsQuotaProcessors("400000\n", "100000\n"), 4);
    EXPECT_EQ(cfsQuotaProcessors("250000", "100000"), 3);
    EXPECT_EQ(cfsQuotaProcessors("", "100000"), std::nullopt);
}

// Under a mask of two processors (as `taskset -c 0,1` or a SLURM allocation
// of two sets it), --jobs auto starts at most two jobs.
TEST(Processors, JobsAutoFollowsTheAffinityMask)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int usable = 0, jobs = 0, onOne = 0, threads = 0;
    std::thread confined([&] {
        // Two processors of the mask the test runs under (the thread's own mask).
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof two, &two) != 0)
            return;
        usable = usableProcessors();
        jobs = parseRenderArgs({"--jobs", "auto", "out.dat"}).options.jobs;
        const cli::JobPlan plan = cli::planJobs(jobs, usableProcessors(), 399);
        threads = plan.jobs * plan.threadsPerJob;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &two)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            onOne = parseRenderArgs({"--jobs", "auto", "out.dat"}).options.jobs;
    });
    confined.join();
    const int available = CPU_COUNT(&all) >= 2 ? 2 : 1;
    EXPECT_GE(usable, 1);
    EXPECT_LE(usable, available);
    EXPECT_EQ(jobs, usable);
    // The jobs' reading and drawing threads together: two jobs' worth at most.
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, available);
    EXPECT_EQ(onOne, 1);
}

} // namespace
} // namespace granoscope
