// Work split in parts that run at once: part 0 on the calling thread, the others on
// threads of their own. A part whose thread cannot be had (no thread or no memory for it)
// runs on the caller afterwards, so every part runs and nothing is thrown. Workers that
// take their share from a shared counter are parts that ignore their number.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Runs part(0) .. part(parts - 1) and returns when all have returned.
template <typename Part>
void run_parts(unsigned parts, const Part& part) {
  std::vector<std::thread> threads;
  std::vector<unsigned> left;
  for (unsigned k = 1; k < parts; ++k) {
    try {
      threads.emplace_back(part, k);
    } catch (const std::system_error&) {
      left.push_back(k);
    } catch (const std::bad_alloc&) {
      left.push_back(k);
    }
  }
  part(0);
  for (unsigned k : left) part(k);
  for (std::thread& thread : threads) thread.join();
}
