#include "run/thread_count.h"

#include <cerrno>
#include <cstdlib>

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

unsigned render_thread_count() {
  const unsigned set = parse_thread_setting(std::getenv("KELVORA_THREADS"));
  return set != 0 ? set : available_cpus();
}
