#include "gallery/gallery_threads.h"

#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

unsigned gallery_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void run_on_threads(unsigned threads, const std::function<void()>& worker) {
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads: the started ones and this one share the rest
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  worker();
  for (std::thread& helper : helpers) helper.join();
}
