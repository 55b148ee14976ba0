// Dividing a run's entries among at most N command files that can run anywhere at once
// (the tasks of a SLURM array, or xargs -P) and together write exactly the pictures of
// the whole run: entries that give the same picture name stay in one shard and in their
// order, so the later one still wins; consecutive entries of one image stay together
// unless their group alone is far larger than a fair share; shards are balanced by an
// estimate of their cost. Planning cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What planning needs to know of an entry.
struct ShardItem {
  std::string picture_name;  // the picture the entry writes
  std::string image_path;    // consecutive entries of one image share a load
  uint64_t load_cost = 0;    // cost of loading its image (voxels read)
  uint64_t render_cost = 0;  // cost of making its picture
};

// For every item, the shard (0 .. M-1) it goes to, M <= `shards`, every shard used.
// Within a shard the items keep their order. A group of consecutive items of one image
// whose cost exceeds twice a fair share (the total over `shards`) is cut into parts of
// about a fair share, each paying its own load, but never into parts that draw less
// than that load costs.
std::vector<size_t> plan_shards(const std::vector<ShardItem>& items, size_t shards);

// The number of shards a plan uses.
size_t shards_used(const std::vector<size_t>& plan);
