#include "run/image_loads.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

int try_load(const std::string& name, OwnedVolume* volume, const std::function<bool()>& free_memory) {
  std::fflush(stdout);  // keep the console line ahead of the library's own diagnostics
  volume->release();
  int result = load_volume(name.c_str(), volume->target());
  if (result == kLoadOutOfMemory && free_memory()) result = load_volume(name.c_str(), volume->target());
  return result;
}

uint64_t meminfo_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

// memory.max less memory.current of this process's cgroup (v2); 0 when there is no limit.
uint64_t cgroup_memory_room() {
  std::ifstream self("/proc/self/cgroup");
  std::string line;
  while (std::getline(self, line)) {
    if (line.compare(0, 3, "0::") != 0) continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    std::ifstream max_file(dir + "/memory.max");
    std::ifstream current_file(dir + "/memory.current");
    uint64_t max = 0;
    uint64_t current = 0;
    if (!(max_file >> max) || !(current_file >> current)) return 0;
    return max > current ? max - current : 1;
  }
  return 0;
}

}  // namespace

LoadOutcome load_with_retries(const std::string& path, OwnedVolume* volume, std::string* last_name,
                              const std::function<bool()>& free_memory) {
  *last_name = path;
  if (path.size() >= kLoadNameSize || path.find('\0') != std::string::npos) return LoadOutcome::kFailed;
  int result = try_load(path, volume, free_memory);
  if (result == kLoadOutOfMemory) return LoadOutcome::kOutOfMemory;
  if (result >= 0) return LoadOutcome::kLoaded;

  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot + 4 >= kLoadNameSize) return LoadOutcome::kFailed;
  for (const char* extension : {".hdr", ".nii"}) {
    *last_name = path.substr(0, dot) + extension;
    std::printf("%s .. ", extension);
    result = try_load(*last_name, volume, free_memory);
    if (result == kLoadOutOfMemory) return LoadOutcome::kOutOfMemory;
    if (result >= 0) return LoadOutcome::kLoaded;
  }
  return LoadOutcome::kFailed;
}

uint64_t volume_bytes(const Volume& volume) {
  if (volume.data == nullptr) return 0;
  return static_cast<uint64_t>(volume.depth) * static_cast<uint64_t>(volume.rows) *
         static_cast<uint64_t>(volume.cols) * static_cast<uint64_t>(volume.frames > 0 ? volume.frames : 1) *
         static_cast<uint64_t>(volume.channels > 0 ? volume.channels : 1) * sizeof(float);
}

VolumePrefetch::~VolumePrefetch() { discard(); }

void VolumePrefetch::start(size_t group, const std::string& path) {
  discard();
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  group_ = group;
  thread_ = std::thread([this, path] { result_ = load_volume_quietly(path.c_str(), volume_.target()); });
}

std::shared_ptr<const OwnedVolume> VolumePrefetch::take(size_t group) {
  if (group != group_) return nullptr;
  thread_.join();
  group_ = SIZE_MAX;
  if (result_ < 0) return nullptr;
  std::shared_ptr<OwnedVolume> loaded = std::make_shared<OwnedVolume>(std::move(volume_));
  return loaded;
}

void VolumePrefetch::discard() {
  if (thread_.joinable()) thread_.join();
  group_ = SIZE_MAX;
  volume_.release();
}

std::shared_ptr<const OwnedVolume> VolumeCache::find(const std::string& path) const {
  for (const Kept& kept : kept_) {
    if (kept.path == path) return kept.volume;
  }
  return nullptr;
}

void VolumeCache::offer(const std::string& path, std::shared_ptr<const OwnedVolume> volume,
                        size_t next_use) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->path == path) {
      held_ -= it->bytes;
      kept_.erase(it);
      break;
    }
  }
  const uint64_t bytes = volume_bytes(volume->get());
  if (next_use == SIZE_MAX || bytes > budget_) return;
  kept_.push_back(Kept{path, std::move(volume), next_use, bytes});
  held_ += bytes;
  // Over the budget, the volume needed latest goes first.
  while (held_ > budget_) {
    auto latest = kept_.begin();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->next_use > latest->next_use) latest = it;
    }
    held_ -= latest->bytes;
    kept_.erase(latest);
  }
}

bool VolumeCache::drop_before(size_t group) {
  bool dropped = false;
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (group == SIZE_MAX || it->next_use < group) {
      held_ -= it->bytes;
      it = kept_.erase(it);
      dropped = true;
    } else {
      ++it;
    }
  }
  return dropped;
}

uint64_t default_cache_budget() {
  uint64_t room = meminfo_available();
  const uint64_t cgroup = cgroup_memory_room();
  if (cgroup != 0 && (room == 0 || cgroup < room)) room = cgroup;
  return room / 4;
}
