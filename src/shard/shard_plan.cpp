#include "shard/shard_plan.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {

// A run of consecutive items of one image, after cutting: the unit that moves whole.
struct Piece {
  size_t first;
  size_t last;  // one past
  uint64_t cost;
};

std::vector<Piece> cut_into_pieces(const std::vector<ShardItem>& items, size_t shards) {
  std::vector<Piece> runs;
  uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i == 0 || items[i].image_path != items[i - 1].image_path) {
      runs.push_back(Piece{i, i + 1, items[i].load_cost + items[i].render_cost});
    } else {
      runs.back().last = i + 1;
      runs.back().cost += items[i].render_cost;
    }
    total += items[i].render_cost;
  }
  for (const Piece& run : runs) total += items[run.first].load_cost;
  const uint64_t fair = std::max<uint64_t>(1, total / shards);

  std::vector<Piece> pieces;
  for (const Piece& run : runs) {
    // A part must draw at least as much as its own load costs, or cutting only adds work.
    const uint64_t load = items[run.first].load_cost;
    const uint64_t part_work = std::max(fair > load ? fair - load : 0, load);
    if (run.cost <= 2 * fair || run.cost - load < 2 * part_work) {
      pieces.push_back(run);
      continue;
    }
    // Cut into k parts of equal drawing work, k as near as may be to work / part_work.
    const uint64_t work = run.cost - load;
    const uint64_t k = std::max<uint64_t>(2, (work + part_work / 2) / part_work);
    Piece part{run.first, run.first, load};
    uint64_t done = 0;
    uint64_t cut = 1;
    for (size_t i = run.first; i < run.last; ++i) {
      if (part.last > part.first && cut < k && done >= cut * work / k) {
        pieces.push_back(part);
        part = Piece{i, i, load};
        ++cut;
      }
      part.last = i + 1;
      part.cost += items[i].render_cost;
      done += items[i].render_cost;
    }
    pieces.push_back(part);
  }
  return pieces;
}

size_t find_root(std::vector<size_t>* parent, size_t i) {
  while ((*parent)[i] != i) {
    (*parent)[i] = (*parent)[(*parent)[i]];
    i = (*parent)[i];
  }
  return i;
}

}  // namespace

std::vector<size_t> plan_shards(const std::vector<ShardItem>& items, size_t shards) {
  std::vector<size_t> plan(items.size(), 0);
  if (items.empty() || shards <= 1) return plan;

  const std::vector<Piece> pieces = cut_into_pieces(items, shards);
  // Pieces that write a picture of the same name are bound together.
  std::vector<size_t> parent(pieces.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  std::unordered_map<std::string, size_t> piece_of_name;
  for (size_t p = 0; p < pieces.size(); ++p) {
    for (size_t i = pieces[p].first; i < pieces[p].last; ++i) {
      const auto found = piece_of_name.emplace(items[i].picture_name, p);
      if (!found.second) parent[find_root(&parent, p)] = find_root(&parent, found.first->second);
    }
  }
  std::vector<uint64_t> bound_cost(pieces.size(), 0);
  for (size_t p = 0; p < pieces.size(); ++p) bound_cost[find_root(&parent, p)] += pieces[p].cost;

  // Largest first onto the cheapest shard so far; ties go to the earlier unit and shard,
  // so the plan depends on nothing but its input.
  std::vector<size_t> units;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (find_root(&parent, p) == p) units.push_back(p);
  }
  std::stable_sort(units.begin(), units.end(),
                   [&](size_t a, size_t b) { return bound_cost[a] > bound_cost[b]; });
  const size_t used = std::min(shards, units.size());
  std::vector<uint64_t> load(used, 0);
  std::vector<size_t> shard_of_unit(pieces.size(), 0);
  for (size_t unit : units) {
    const size_t cheapest = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    shard_of_unit[unit] = cheapest;
    load[cheapest] += bound_cost[unit];
  }
  for (size_t p = 0; p < pieces.size(); ++p) {
    const size_t shard = shard_of_unit[find_root(&parent, p)];
    for (size_t i = pieces[p].first; i < pieces[p].last; ++i) plan[i] = shard;
  }
  return plan;
}

size_t shards_used(const std::vector<size_t>& plan) {
  size_t most = 0;
  for (size_t shard : plan) most = std::max(most, shard + 1);
  return plan.empty() ? 0 : most;
}
