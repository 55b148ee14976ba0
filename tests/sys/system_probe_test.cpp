#include "sys/system_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// What cgroup v1 reports for a cgroup without a memory limit.
const char* const kV1Unlimited = "9223372036854771712\n";

// A made-up system below a temporary directory: each file is given by its path from "/".
struct FakeSystem {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  unsigned cpus;         // cgroup_cpu_limit
  uint64_t memory_room;  // cgroup_memory_room
  uint64_t available;    // available_memory
};

void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

const char* const kMeminfo = "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                             "MemAvailable:    8192000 kB\nHugePages_Total:       0\n";

std::vector<FakeSystem> systems() {
  const uint64_t meminfo = 8192000ull * 1024;
  return {
      {"V2NoLimit",
       {{"proc/self/cgroup", "0::/user.slice/session.scope\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "123456\n"},
        {"sys/fs/cgroup/user.slice/session.scope/memory.max", "max\n"}},
       0, 0, meminfo},
      {"V2LimitOnItsOwnCgroup",
       {{"proc/self/cgroup", "0::/job\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/job/cpu.max", "250000 100000\n"},
        {"sys/fs/cgroup/job/memory.max", std::to_string(512 * kMiB) + "\n"},
        {"sys/fs/cgroup/job/memory.current", std::to_string(12 * kMiB) + "\n"}},
       3, 500 * kMiB, 500 * kMiB},
      // As a batch system sets it: the limit on the job, the process in a step below it.
      {"V2LimitOnAParent",
       {{"proc/self/cgroup", "0::/slurm/job_7/step_0/user/task_0\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/slurm/job_7/cpu.max", "100000 100000\n"},
        {"sys/fs/cgroup/slurm/job_7/memory.max", std::to_string(2048 * kMiB) + "\n"},
        {"sys/fs/cgroup/slurm/job_7/memory.current", std::to_string(1024 * kMiB) + "\n"},
        {"sys/fs/cgroup/slurm/job_7/step_0/memory.max", "max\n"},
        {"sys/fs/cgroup/slurm/job_7/step_0/memory.current", std::to_string(1000 * kMiB) + "\n"},
        {"sys/fs/cgroup/slurm/job_7/step_0/user/task_0/memory.max", "max\n"}},
       1, 1024 * kMiB, 1024 * kMiB},
      {"V2SmallestOfTwoLimits",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/a/cpu.max", "800000 100000\n"},
        {"sys/fs/cgroup/a/b/cpu.max", "300000 200000\n"},
        {"sys/fs/cgroup/a/memory.max", std::to_string(100 * kMiB) + "\n"},
        {"sys/fs/cgroup/a/memory.current", std::to_string(90 * kMiB) + "\n"},
        {"sys/fs/cgroup/a/b/memory.max", std::to_string(400 * kMiB) + "\n"},
        {"sys/fs/cgroup/a/b/memory.current", std::to_string(50 * kMiB) + "\n"}},
       2, 10 * kMiB, 10 * kMiB},
      {"V2LimitReached",
       {{"proc/self/cgroup", "0::/full\n"},
        {"sys/fs/cgroup/full/memory.max", std::to_string(64 * kMiB) + "\n"},
        {"sys/fs/cgroup/full/memory.current", std::to_string(65 * kMiB) + "\n"}},
       0, 1, 1},
      {"V1LimitOnAParent",
       {{"proc/self/cgroup", "12:memory:/batch/job/task\n11:cpu,cpuacct:/batch/job/task\n3:pids:/batch\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/batch/job/task/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/batch/job/task/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1Unlimited},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "999999999\n"},
        {"sys/fs/cgroup/memory/batch/job/memory.limit_in_bytes", std::to_string(256 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/batch/job/memory.usage_in_bytes", std::to_string(56 * kMiB) + "\n"},
        {"sys/fs/cgroup/memory/batch/job/task/memory.limit_in_bytes", kV1Unlimited},
        {"sys/fs/cgroup/memory/batch/job/task/memory.usage_in_bytes", "1000\n"}},
       3, 200 * kMiB, 200 * kMiB},
      {"V1NoLimit",
       {{"proc/self/cgroup", "12:memory:/\n11:cpu,cpuacct:/\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1Unlimited},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "12345\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       0, 0, meminfo},
      // A limit whose use cannot be read still bounds the room; MemAvailable is lower here.
      {"UsageUnreadable",
       {{"proc/self/cgroup", "0::/job\n"},
        {"proc/meminfo", kMeminfo},
        {"sys/fs/cgroup/job/memory.max", std::to_string(16 * 1024 * kMiB) + "\n"}},
       0, 16 * 1024 * kMiB, meminfo},
      {"NothingReadable", {}, 0, 0, 0},
      {"GarbageEverywhere",
       {{"proc/self/cgroup", "nonsense\n0::\n::::\n"},
        {"proc/meminfo", "MemAvailable: lots\n"},
        {"sys/fs/cgroup/cpu.max", "x y\n"},
        {"sys/fs/cgroup/memory.max", "-\n"}},
       0, 0, 0},
  };
}

class SystemProbe : public ::testing::TestWithParam<FakeSystem> {};

TEST_P(SystemProbe, ReadsTheSmallestLimitOfTheWholeHierarchy) {
  const FakeSystem& system = GetParam();
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  for (const auto& file : system.files) {
    make_parents(root.file(file.first));
    write_text_file(root.file(file.first), file.second);
  }
  EXPECT_EQ(cgroup_cpu_limit(root.path()), system.cpus);
  EXPECT_EQ(cgroup_memory_room(root.path()), system.memory_room);
  EXPECT_EQ(available_memory(root.path()), system.available);
}

INSTANTIATE_TEST_SUITE_P(Table, SystemProbe, ::testing::ValuesIn(systems()),
                         [](const ::testing::TestParamInfo<FakeSystem>& system) { return std::string(system.param.name); });

TEST(SystemProbeHere, FindsCpusAndMemory) {
  const unsigned cpus = available_cpus();
  EXPECT_GE(cpus, 1u);
  EXPECT_LE(cpus, kMaxCpus);
  EXPECT_GT(available_memory(), 0u);
}

TEST(CgroupQuota, RoundsUpAndReadsNoLimit) {
  const struct {
    const char* cpu_max;
    unsigned cpus;
  } cases[] = {{"max 100000\n", 0}, {"150000 100000\n", 2}, {"100000 100000", 1}, {"50000 100000", 1},
               {"400000 100000", 4}, {"", 0}, {"garbage", 0}, {"100000 0", 0}, {"-1 100000", 0}};
  for (const auto& c : cases) EXPECT_EQ(cpus_from_cgroup_quota(c.cpu_max), c.cpus) << c.cpu_max;
}

}  // namespace
