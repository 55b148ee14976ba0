// The threads the gallery works on: one per CPU this process may use, each running the
// same worker, which takes its share of the work from a shared counter. Nothing here
// fails: a thread that cannot be started leaves its share to the others.
#pragma once

#include <functional>

// CPUs this process may use, as kelvora counts them (run/thread_count.h): its affinity mask
// (taskset, a batch system's binding), lowered by a cgroup CPU quota. At least 1.
unsigned gallery_thread_count();

// Runs `worker` on `threads` threads at once (the calling thread is one of them; at least
// one runs) and returns when every one has returned.
void run_on_threads(unsigned threads, const std::function<void()>& worker);
