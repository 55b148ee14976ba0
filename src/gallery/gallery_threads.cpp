#include "gallery/gallery_threads.h"

#include <system_error>
#include <thread>
#include <vector>

#include "run/thread_count.h"

unsigned gallery_thread_count() { return available_cpus(); }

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
