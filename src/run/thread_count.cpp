#include "run/thread_count.h"

#include <sched.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

unsigned cpus_from_quota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = (quota + period - 1) / period;
  return cpus > static_cast<long long>(kMaxRenderThreads) ? kMaxRenderThreads : static_cast<unsigned>(cpus);
}

unsigned lower(unsigned limit, unsigned found) {
  if (found == 0) return limit;
  return limit == 0 || found < limit ? found : limit;
}

// The quota of `cgroup` (a path below `root`) and of every cgroup above it.
unsigned quota_along(const std::string& root, std::string cgroup, bool v2) {
  unsigned limit = 0;
  for (;;) {
    const std::string dir = root + cgroup;
    if (v2) {
      limit = lower(limit, cpus_from_cgroup_quota(read_text(dir + "/cpu.max")));
    } else {
      const long long quota = std::atoll(read_text(dir + "/cpu.cfs_quota_us").c_str());
      const long long period = std::atoll(read_text(dir + "/cpu.cfs_period_us").c_str());
      limit = lower(limit, cpus_from_quota(quota, period));
    }
    if (cgroup.empty() || cgroup == "/") break;
    const size_t slash = cgroup.rfind('/');
    cgroup = slash == std::string::npos ? std::string() : cgroup.substr(0, slash);
  }
  return limit;
}

// The quota of this process's cgroups, from /proc/self/cgroup: "0::/path" for v2,
// "N:cpu,cpuacct:/path" for v1. 0 when there is none.
unsigned cgroup_cpu_limit() {
  std::istringstream lines(read_text("/proc/self/cgroup"));
  std::string line;
  unsigned limit = 0;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      limit = lower(limit, quota_along("/sys/fs/cgroup", path, true));
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        limit = lower(limit, quota_along(root, path, false));
      }
    }
  }
  return limit;
}

}  // namespace

unsigned parse_thread_setting(const char* text) {
  if (text == nullptr) return 0;
  const char* digits = text;
  if (*digits == '+') ++digits;
  if (*digits < '0' || *digits > '9') return 0;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, 10);
  if (*end != '\0' || value == 0) return 0;
  if (errno == ERANGE || value > kMaxRenderThreads) return kMaxRenderThreads;
  return static_cast<unsigned>(value);
}

unsigned cpus_from_cgroup_quota(const std::string& cpu_max) {
  std::istringstream fields(cpu_max);
  std::string quota;
  long long period = 0;
  if (!(fields >> quota >> period) || quota == "max") return 0;
  char* end = nullptr;
  const long long value = std::strtoll(quota.c_str(), &end, 10);
  if (*end != '\0') return 0;
  return cpus_from_quota(value, period);
}

unsigned available_cpus() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  cpus = lower(cpus, cgroup_cpu_limit());
  if (cpus == 0) cpus = 1;
  return cpus > kMaxRenderThreads ? kMaxRenderThreads : cpus;
}

unsigned render_thread_count() {
  const unsigned set = parse_thread_setting(std::getenv("KELVORA_THREADS"));
  return set != 0 ? set : available_cpus();
}
