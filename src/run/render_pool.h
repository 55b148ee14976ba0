// Threads that make the pictures of one group of entries (consecutive entries of one
// image) while the caller takes the results in entry order. With no worker threads every
// picture is made by the caller as it takes it: the plain serial run. Nothing is printed
// and nothing thrown to the caller: a worker that runs out of memory leaves the entry to
// be made again by the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "input/call_forms.h"
#include "run/entry_render.h"
#include "vis/panels.h"
#include "kelvora/volume.h"
#include "volume/x_major.h"

class RenderPool {
 public:
  // Pictures made but not yet taken, per worker: each holds an open file and its disk
  // space until it is committed, so the workers must not run far ahead of the caller; all
  // of them together stay within half of the files the process may open. Enough that the
  // caller, committing, seldom waits for small pictures (a 1 mm template's take 20 us).
  static constexpr size_t kAheadPerWorker = 16;

  explicit RenderPool(unsigned workers);
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;
  ~RenderPool();  // cancels what is not taken, waits for the workers

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // Hands over entries [first, last) of `entries` (which outlive the group) to be made
  // with `volume`, and with `columns`, its x-major copy, when not null. The previous group
  // must have been taken whole or cancelled.
  void start_group(const std::vector<Entry>* entries, size_t first, size_t last,
                   std::shared_ptr<const OwnedVolume> volume,
                   std::shared_ptr<const XMajorVolume> columns = nullptr);
  // The result of entry `index` of the current group, taken in order; waits for it. The
  // last take of a group lets go of its volume and copy.
  RenderedEntry take(size_t index);
  // Drops the current group: entries not yet begun are never made, those in progress
  // are waited for, and every staged picture is abandoned.
  void cancel();

 private:
  void work();
  // Whether entries [from, to) of the current group are all made.
  bool made_through(size_t from, size_t to) const;

  const size_t ahead_;  // entries a worker may claim past the next one taken; fixed before any thread starts
  std::vector<std::thread> threads_;
  PanelBuffers own_buffers_;  // the caller's, for serial runs and retries

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable result_ready_;
  bool stopping_ = false;
  const std::vector<Entry>* entries_ = nullptr;
  std::shared_ptr<const OwnedVolume> volume_;
  std::shared_ptr<const XMajorVolume> columns_;
  size_t first_ = 0;
  size_t next_ = 0;   // the next entry to hand to a worker
  size_t taken_ = 0;  // the next entry the caller takes: workers stay within kAhead of it
  size_t last_ = 0;
  size_t busy_ = 0;  // workers making a picture of the current group
  // The caller, waiting, wants entries [taken_, wanted_) made; 0 when it is not waiting.
  // It waits for several at once, so that it wakes once for a few pictures.
  size_t wanted_ = 0;
  bool cancelling_ = false;  // the caller waits for the workers to finish
  std::vector<RenderedEntry> results_;  // by entry - first_
  std::vector<char> done_;              // by entry - first_: results_ holds the entry
};
