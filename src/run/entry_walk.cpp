#include "run/entry_walk.h"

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
        pool_(settings.threads > 1 ? settings.threads : 0),
        cache_(settings.cache_budget) {}

  WalkResult run();

 private:
  std::shared_ptr<const OwnedVolume> load_group(size_t g, WalkStatus* failure);
  void prefetch_after(size_t g);
  bool free_memory();

  const std::vector<Entry>& entries_;
  const std::vector<Group> groups_;
  StopSignals signals_;
  RenderPool pool_;
  VolumePrefetch prefetch_;
  VolumeCache cache_;
};

bool Walk::free_memory() {
  prefetch_.discard();
  return cache_.drop_before(SIZE_MAX);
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

  prefetch_.discard();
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

// Loads the next group's image while this group is drawn, when it is not kept already.
void Walk::prefetch_after(size_t g) {
  if (pool_.workers() == 0 || g + 1 >= groups_.size()) return;
  const std::string& path = entries_[groups_[g + 1].first].image_path;
  if (cache_.find(path) == nullptr) prefetch_.start(g + 1, path);
}

WalkResult Walk::run() {
  std::printf("Writing feature images (%d)...\n", static_cast<int>(entries_.size()));
  bool picture_failed = false;
  for (size_t g = 0; g < groups_.size(); ++g) {
    if (StopSignals::received() != 0) return WalkResult{kWalkInterrupted, StopSignals::received()};
    WalkStatus failure = kWalkDone;
    std::shared_ptr<const OwnedVolume> volume = load_group(g, &failure);
    if (volume == nullptr) return WalkResult{failure, 0};
    cache_.drop_before(g);

    const Group& group = groups_[g];
    pool_.start_group(&entries_, group.first, group.last, volume);
    prefetch_after(g);
    for (size_t i = group.first; i < group.last; ++i) {
      RenderedEntry rendered = pool_.take(i);
      if (StopSignals::received() != 0) {
        pool_.cancel();
        return WalkResult{kWalkInterrupted, StopSignals::received()};
      }
      if (!commit_entry(entries_[i], &rendered)) picture_failed = true;
    }
    cache_.offer(entries_[group.first].image_path, std::move(volume), group.next_use);
  }
  std::printf("\nDone.\n");
  return WalkResult{picture_failed ? kWalkPictureFailed : kWalkDone, 0};
}

}  // namespace

WalkResult walk_entries(const std::vector<Entry>& entries, const WalkSettings& settings) {
  Walk walk(entries, settings);
  return walk.run();
}
