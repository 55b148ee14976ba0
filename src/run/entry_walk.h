// The walk over a run's entries: each group of consecutive entries naming one image gets
// its image loaded once, its pictures made on the render threads, and its messages
// printed and pictures put in place in entry order, so that standard output, the exit
// status and every picture are those of a run on one thread. What the run's notes
// (run/run_notes.h) are told, they are told from this thread in entry order, so standard
// error is the serial run's too. Stops at an image that cannot be loaded, at memory
// exhaustion in a load, and at SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <vector>

#include "input/call_forms.h"

class RunNotes;

enum WalkStatus {
  kWalkDone = 0,         // every entry was walked and every picture written
  kWalkPictureFailed,    // every entry was walked, some picture was not written
  kWalkStopped,          // an image could not be loaded, or memory ran out
  kWalkInterrupted,      // SIGINT or SIGTERM: see interrupted_by
};

struct WalkSettings {
  unsigned threads = 1;      // 1: everything on the calling thread, in order
  uint64_t cache_budget = 0; // bytes of volumes kept for a later group of the same image
  RunNotes* notes = nullptr; // told of each entry drawn, an unreadable image and a stop
};

struct WalkResult {
  WalkStatus status = kWalkDone;
  int interrupted_by = 0;  // the signal, for kWalkInterrupted
};

// Prints "Writing feature images (%d)...\n", walks the entries, and on reaching the end
// prints "\nDone.\n".
WalkResult walk_entries(const std::vector<Entry>& entries, const WalkSettings& settings);
