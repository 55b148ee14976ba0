// What this process may use of the machine it runs on: the CPUs (its affinity mask, lowered
// by the CPU quota of its cgroup and of every cgroup above it) and the memory available
// (MemAvailable, lowered by the room left under the memory limit of its cgroup and of every
// cgroup above it, as batch systems set it on a job's parent), for cgroup v1 and v2 alike.
// Reading cannot fail: whatever cannot be read counts as no limit.
#pragma once

#include <cstdint>
#include <string>

// Most CPUs ever counted; more threads than this would only cost memory.
constexpr unsigned kMaxCpus = 256;

// Each probe reads below `root`: "" for the machine itself, or a directory that stands in
// for "/" with proc/self/cgroup, proc/meminfo and sys/fs/cgroup/... of a system made up.

// CPUs granted by a cgroup v2 "cpu.max" text ("max 100000", "150000 100000"): the quota
// over the period, rounded up; 0 for no limit or text that cannot be read.
unsigned cpus_from_cgroup_quota(const std::string& cpu_max);

// The smallest CPU quota (v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us) of this
// process's cgroup and those above it, rounded up to whole CPUs; 0 when there is none.
unsigned cgroup_cpu_limit(const std::string& root = "");

// The smallest room left under a memory limit (v2 memory.max less memory.current, v1
// memory.limit_in_bytes less memory.usage_in_bytes) of this process's cgroup and those
// above it, in bytes, at least 1 where a limit is reached; 0 when there is no limit.
uint64_t cgroup_memory_room(const std::string& root = "");

// MemAvailable of proc/meminfo in bytes; 0 when it cannot be read.
uint64_t meminfo_available(const std::string& root = "");

// CPUs this process may run on: its affinity mask lowered by cgroup_cpu_limit. 1..kMaxCpus.
unsigned available_cpus();

// Bytes this process can still take: meminfo_available lowered by cgroup_memory_room; 0
// when neither can be read.
uint64_t available_memory(const std::string& root = "");
