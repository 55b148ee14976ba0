#include "run/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> g_received{0};
struct sigaction g_previous_int;
struct sigaction g_previous_term;

extern "C" void note_signal(int signal_number) {
  int none = 0;
  g_received.compare_exchange_strong(none, signal_number);
}

}  // namespace

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

StopSignals::StopSignals() {
  g_received.store(0);
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes in progress carry on
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
}

int StopSignals::received() { return g_received.load(); }
