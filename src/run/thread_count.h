// How many threads kelvora renders with: KELVORA_THREADS when it holds a positive whole
// number, otherwise the CPUs this process may use (sys/system_probe.h). Reading the
// setting cannot fail: anything but a positive whole number counts as unset.
#pragma once

#include "sys/system_probe.h"

// Most threads ever used; more would only cost memory (a canvas each).
constexpr unsigned kMaxRenderThreads = kMaxCpus;

// The value of KELVORA_THREADS: 1..kMaxRenderThreads for a whole number (larger ones are
// lowered to the most), 0 for anything else (unset, empty, zero, negative, not a number).
unsigned parse_thread_setting(const char* text);

// parse_thread_setting(getenv("KELVORA_THREADS")), or available_cpus() when that is 0.
unsigned render_thread_count();
