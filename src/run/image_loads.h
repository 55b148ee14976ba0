// Getting each group's image into memory as the serial run would, only sooner or fewer
// times: the load with its extension retries and console marks, a load of the next image
// on a thread of its own while the current one is drawn, and volumes kept for a later
// group that names the same image. What is printed is what the serial run prints; a load
// that fails ahead of its turn is simply made again at its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelvora/volume.h"
#include "volume/load_failure.h"
#include "volume/volume_header.h"
#include "volume/volume_loading.h"
#include "volume/x_major.h"

// One name a load tried and why it gave no volume.
struct LoadAttempt {
  ImageName name;
  LoadFailureDetail why;
};

enum class LoadOutcome {
  kLoaded,
  kFailed,       // no attempt could load it
  kOutOfMemory,  // an attempt ran out of memory even after free_memory
};

// Loads `path`, then the other names of image_name_attempts (volume/volume_header.h),
// printing ".hdr .. " and ".nii .. " before those attempts (the caller prints "Reading
// image: %s .. " first). The attempt at the name `known` was read from goes on from that
// header, taking it over, instead of reading it again; `known` may be null or empty. An
// attempt that runs out of memory is made once more after `free_memory` returns true.
// `last_name` ends holding the name of the last attempt; a name of kNameSize characters
// or more fails without an attempt. Each attempt loads with `options`. `attempts` (when
// given) receives each name tried and why it failed, and a name refused for its length.
LoadOutcome load_with_retries(const std::string& path, ImageHeader* known, OwnedVolume* volume,
                              std::string* last_name, const LoadOptions& options,
                              const std::function<bool()>& free_memory,
                              std::vector<LoadAttempt>* attempts = nullptr);

// Bytes of a volume's voxel array.
uint64_t volume_bytes(const Volume& volume);

// A volume loaded ahead, with its x-major copy when its group's pictures pay for one.
struct PrefetchedVolume {
  std::shared_ptr<const OwnedVolume> volume;   // null when none was started or it failed
  std::shared_ptr<const XMajorVolume> columns;  // null when not made
};

// First attempts at the images of coming groups, each on a thread of its own, printing
// nothing. A load that fails here is made again, with its messages, at its turn.
class VolumePrefetch {
 public:
  // Each load touches and widens its floats on `threads` threads.
  explicit VolumePrefetch(unsigned threads = 1) : threads_(threads) {}
  VolumePrefetch(const VolumePrefetch&) = delete;
  VolumePrefetch& operator=(const VolumePrefetch&) = delete;
  ~VolumePrefetch();  // waits for the threads and drops their volumes

  // Starts loading `path` for group `group`, which draws `pictures` pictures, from
  // `known` when its header was read already (taken over once the load starts; else the
  // header is read here), unless `path` names no regular file or no header of its own
  // (a missing image is left to its turn, so the library's diagnostics are not doubled)
  // or its voxels would take more than half of the memory left. The x-major copy is made
  // after the load when the pictures pay for it (run/column_copy.h), so that it is no
  // longer made while the group waits. False when not started.
  bool start(size_t group, const std::string& path, size_t pictures, ImageHeader* known = nullptr);
  bool started(size_t group) const;
  // Loads started and not yet taken.
  size_t outstanding() const { return slots_.size(); }
  // What was loaded for `group`: no volume when none was started for it or it failed.
  PrefetchedVolume take(size_t group);
  void discard();

 private:
  struct Slot {
    size_t group;
    std::thread thread;
    std::unique_ptr<OwnedVolume> volume;
    std::unique_ptr<int> result;  // written by the thread, read after its join
    std::unique_ptr<std::shared_ptr<const XMajorVolume>> columns;  // likewise
  };
  unsigned threads_;
  std::vector<Slot> slots_;
};

// Volumes kept after their group for a later group of the same image, within `budget`
// bytes; kept by the nearest next use, dropped after their last.
class VolumeCache {
 public:
  explicit VolumeCache(uint64_t budget) : budget_(budget) {}

  std::shared_ptr<const OwnedVolume> find(const std::string& path) const;
  // Offers the volume of a group that has ended; `next_use` is the index of the next
  // group naming the same image (SIZE_MAX for none).
  void offer(const std::string& path, std::shared_ptr<const OwnedVolume> volume, size_t next_use);
  // Drops volumes whose next use lies before `group` (the group now starting has taken
  // its own) and returns whether anything was dropped. `group` SIZE_MAX drops all.
  bool drop_before(size_t group);
  uint64_t held_bytes() const { return held_; }

 private:
  struct Kept {
    std::string path;
    std::shared_ptr<const OwnedVolume> volume;
    size_t next_use;
    uint64_t bytes;
  };
  uint64_t budget_;
  uint64_t held_ = 0;
  std::list<Kept> kept_;
};

// A quarter of available_memory() (sys/system_probe.h).
uint64_t default_cache_budget();
