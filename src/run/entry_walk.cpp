#include "run/entry_walk.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "run/entry_render.h"
#include "run/image_loads.h"
#include "run/render_pool.h"
#include "run/stop_signal.h"

namespace {

struct Group {
  size_t first;     // first entry
  size_t last;      // one past the last entry
  size_t next_use;  // the next group naming the same image, SIZE_MAX for none
};

// Consecutive entries naming the same image (the same string) form a group.
std::vector<Group> group_entries(const std::vector<Entry>& entries) {
  std::vector<Group> groups;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].image_path != entries[i - 1].image_path) {
      groups.push_back(Group{i, i + 1, SIZE_MAX});
    } else {
      groups.back().last = i + 1;
    }
  }
  std::unordered_map<std::string, size_t> later_group;  // by image, walking backwards
  for (size_t g = groups.size(); g-- > 0;) {
    const std::string& path = entries[groups[g].first].image_path;
    const auto found = later_group.find(path);
    if (found != later_group.end()) groups[g].next_use = found->second;
    later_group[path] = g;
  }
  return groups;
}

class Walk {
 public:
  Walk(const std::vector<Entry>& entries, const WalkSettings& settings)
      : entries_(entries),
        groups_(group_entries(entries)),
        // One thread, or one entry, is the plain serial run: no worker threads at all.
        pool_(settings.threads > 1 && entries.size() > 1
                  ? static_cast<unsigned>(std::min<size_t>(settings.threads, entries.size()))
                  : 0),
        cache_(settings.cache_budget) {}

  WalkResult run();

 private:
  std::shared_ptr<const OwnedVolume> load_group(size_t g, WalkStatus* failure);
  void prefetch_ahead(size_t next, size_t volumes);
  bool free_memory();

  const std::vector<Entry>& entries_;
  const std::vector<Group> groups_;
  StopSignals signals_;
  RenderPool pool_;
  VolumePrefetch prefetch_;
  VolumeCache cache_;
};

bool Walk::free_memory() {
  const bool loading_ahead = prefetch_.outstanding() > 0;
  prefetch_.discard();
  return cache_.drop_before(SIZE_MAX) || loading_ahead;
}

std::shared_ptr<const OwnedVolume> Walk::load_group(size_t g, WalkStatus* failure) {
  const std::string& path = entries_[groups_[g].first].image_path;
  std::printf("Reading image: %s .. ", path.c_str());
  std::shared_ptr<const OwnedVolume> volume = cache_.find(path);
  if (volume == nullptr) volume = prefetch_.take(g);
  if (volume != nullptr) {
    std::printf("done.\n");
    return volume;
  }

  auto loaded = std::make_shared<OwnedVolume>();
  std::string last_name;
  switch (load_with_retries(path, loaded.get(), &last_name, [this] { return free_memory(); })) {
    case LoadOutcome::kLoaded:
      std::printf("done.\n");
      return loaded;
    case LoadOutcome::kOutOfMemory:
      std::printf("Error: out of memory\n");
      break;
    case LoadOutcome::kFailed:
      std::printf("Error: could not read input image: %s\n", last_name.c_str());
      break;
  }
  *failure = kWalkStopped;
  return nullptr;
}

// Loads the images of the coming groups ahead, on threads of their own, while at most
// `volumes` volumes are in memory at once besides those kept for reuse: the one drawn now
// (when there is one) and those loaded or loading ahead.
void Walk::prefetch_ahead(size_t next, size_t volumes) {
  if (pool_.workers() == 0) return;
  for (size_t h = next; h < groups_.size() && prefetch_.outstanding() < volumes; ++h) {
    const std::string& path = entries_[groups_[h].first].image_path;
    if (cache_.find(path) != nullptr || prefetch_.started(h)) continue;
    // Only a load that fits is made ahead; the first that does not waits for its turn.
    if (!prefetch_.start(h, path)) return;
  }
}

WalkResult Walk::run() {
  std::printf("Writing feature images (%d)...\n", static_cast<int>(entries_.size()));
  bool picture_failed = false;
  prefetch_ahead(0, 2);
  for (size_t g = 0; g < groups_.size(); ++g) {
    if (StopSignals::received() != 0) return WalkResult{kWalkInterrupted, StopSignals::received()};
    WalkStatus failure = kWalkDone;
    std::shared_ptr<const OwnedVolume> volume = load_group(g, &failure);
    if (volume == nullptr) return WalkResult{failure, 0};
    cache_.drop_before(g);

    const Group& group = groups_[g];
    pool_.start_group(&entries_, group.first, group.last, volume);
    prefetch_ahead(g + 1, 1);
    for (size_t i = group.first; i < group.last; ++i) {
      RenderedEntry rendered = pool_.take(i);
      if (StopSignals::received() != 0) {
        pool_.cancel();
        return WalkResult{kWalkInterrupted, StopSignals::received()};
      }
      if (!commit_entry(entries_[i], &rendered)) picture_failed = true;
    }
    cache_.offer(entries_[group.first].image_path, std::move(volume), group.next_use);
    prefetch_ahead(g + 1, 2);
  }
  std::printf("\nDone.\n");
  return WalkResult{picture_failed ? kWalkPictureFailed : kWalkDone, 0};
}

}  // namespace

WalkResult walk_entries(const std::vector<Entry>& entries, const WalkSettings& settings) {
  Walk walk(entries, settings);
  return walk.run();
}
