// How many threads kelvora renders with: KELVORA_THREADS when it holds a positive whole
// number, otherwise the CPUs this process may use (its affinity mask, lowered by a cgroup
// CPU quota as a job on a cluster node gets). Reading the settings cannot fail: whatever
// cannot be read counts as no limit.
#pragma once

#include <string>

// Most threads ever used; more would only cost memory (a canvas each).
constexpr unsigned kMaxRenderThreads = 256;

// The value of KELVORA_THREADS: 1..kMaxRenderThreads for a whole number (larger ones are
// lowered to the most), 0 for anything else (unset, empty, zero, negative, not a number).
unsigned parse_thread_setting(const char* text);

// CPUs granted by a cgroup v2 "cpu.max" text ("max 100000", "150000 100000"): the quota
// over the period, rounded up; 0 for no limit or text that cannot be read.
unsigned cpus_from_cgroup_quota(const std::string& cpu_max);

// CPUs this process may run on: its affinity mask, lowered by the cgroup quota (v2 or v1)
// of its own cgroup and the cgroups above it. At least 1.
unsigned available_cpus();

// parse_thread_setting(getenv("KELVORA_THREADS")), or available_cpus() when that is 0.
unsigned render_thread_count();
