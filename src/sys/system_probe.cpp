#include "sys/system_probe.h"

#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// v1 reports "no limit" as the largest page-aligned 64-bit value; no machine has 2^62 bytes.
constexpr uint64_t kNoMemoryLimit = uint64_t{1} << 62;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// The first whole number of the file, false when it holds none ("max" for instance).
bool read_number(const std::string& path, uint64_t* value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> *value);
}

unsigned cpus_from_quota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = (quota + period - 1) / period;
  return cpus > static_cast<long long>(kMaxCpus) ? kMaxCpus : static_cast<unsigned>(cpus);
}

// The smaller of two limits where 0 means none.
template <typename Number>
Number lower(Number limit, Number found) {
  if (found == 0) return limit;
  return limit == 0 || found < limit ? found : limit;
}

// Calls `visit` with the directory of `cgroup` below `hierarchy` and of every cgroup above
// it, up to the hierarchy's own root.
void each_level(const std::string& hierarchy, std::string cgroup, const std::function<void(const std::string&)>& visit) {
  for (;;) {
    visit(hierarchy + cgroup);
    if (cgroup.empty() || cgroup == "/") return;
    const size_t slash = cgroup.rfind('/');
    cgroup = slash == std::string::npos ? std::string() : cgroup.substr(0, slash);
  }
}

// Calls `visit(controllers, path)` for each line "N:controllers:path" of proc/self/cgroup;
// controllers are empty for v2 and wrapped in commas (",cpu,cpuacct,") for v1.
void each_cgroup(const std::string& root, const std::function<void(const std::string&, const std::string&)>& visit) {
  std::istringstream lines(read_text(root + "/proc/self/cgroup"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    visit(controllers.empty() ? controllers : "," + controllers + ",", line.substr(second + 1));
  }
}

// Room under one limit: what is left of it, at least 1 once it is reached; 0 for none.
uint64_t room_under(uint64_t limit, bool limited, uint64_t used, bool used_known) {
  if (!limited || limit >= kNoMemoryLimit) return 0;
  if (!used_known) return limit;
  return limit > used ? limit - used : 1;
}

}  // namespace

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

unsigned cgroup_cpu_limit(const std::string& root) {
  unsigned limit = 0;
  each_cgroup(root, [&](const std::string& controllers, const std::string& path) {
    if (controllers.empty()) {
      each_level(root + "/sys/fs/cgroup", path, [&](const std::string& dir) {
        limit = lower(limit, cpus_from_cgroup_quota(read_text(dir + "/cpu.max")));
      });
    } else if (controllers.find(",cpu,") != std::string::npos) {
      for (const char* hierarchy : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        each_level(root + hierarchy, path, [&](const std::string& dir) {
          const long long quota = std::atoll(read_text(dir + "/cpu.cfs_quota_us").c_str());
          const long long period = std::atoll(read_text(dir + "/cpu.cfs_period_us").c_str());
          limit = lower(limit, cpus_from_quota(quota, period));
        });
      }
    }
  });
  return limit;
}

uint64_t cgroup_memory_room(const std::string& root) {
  uint64_t room = 0;
  each_cgroup(root, [&](const std::string& controllers, const std::string& path) {
    const bool v2 = controllers.empty();
    if (!v2 && controllers.find(",memory,") == std::string::npos) return;
    const std::string hierarchy = root + (v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory");
    each_level(hierarchy, path, [&](const std::string& dir) {
      uint64_t limit = 0;
      uint64_t used = 0;
      const bool limited = read_number(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), &limit);
      const bool used_known = read_number(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), &used);
      room = lower(room, room_under(limit, limited, used, used_known));
    });
  });
  return room;
}

uint64_t meminfo_available(const std::string& root) {
  std::istringstream lines(read_text(root + "/proc/meminfo"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    uint64_t kib = 0;
    if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

unsigned available_cpus() {
  unsigned cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  cpus = lower(cpus, cgroup_cpu_limit());
  if (cpus == 0) cpus = 1;
  return cpus > kMaxCpus ? kMaxCpus : cpus;
}

uint64_t available_memory(const std::string& root) {
  return lower(meminfo_available(root), cgroup_memory_room(root));
}
