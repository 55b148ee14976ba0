#include "run/load_order.h"

#include <algorithm>

namespace {

// Measured on the development machine (ch2better and the other MRIcron templates): a load
// takes about 1.2 ns per voxel read plainly and 2 to 3 ns per voxel inflated from gzip; a
// picture about 1.4 ns per value of its three slices on one thread.
constexpr double kPlainLoadPerVoxel = 1.2e-9;
constexpr double kCompressedLoadPerVoxel = 2.5e-9;
constexpr double kRenderPerValue = 1.4e-9;
// Below this gain the estimates cannot tell the orders apart: in order it is.
constexpr double kLeastGain = 0.005;

}  // namespace

// Both orders are played through with the estimates. In order, the load of group k starts
// once the drawing of group k - 2 has ended (its volume gone; the next group's place is
// free now, and the group now drawn is gone at `drawing`), and group k is drawn once it is
// loaded and group k - 1 is drawn. With b first, b loads from now on while the groups
// before it share the other place, each loading once the one before it is drawn. What
// counts is how much sooner b can be drawn.
size_t first_load_ahead(const std::vector<GroupCost>& groups, size_t next, double drawing,
                        size_t window) {
  if (next >= groups.size()) return SIZE_MAX;
  const size_t end = std::min(groups.size(), next + window);
  double two_back = 0.0;           // in order: end of drawing two groups back
  double one_back = drawing;       // in order: end of drawing one group back
  double one_place_end = drawing;  // b first: end of drawing of the groups before b
  size_t best = next;
  double best_gain = kLeastGain;
  for (size_t k = next; k < end; ++k) {
    const GroupCost& g = groups[k];
    const double in_order_start = std::max(one_back, two_back + g.load);
    // Not before the groups in front of it, taken one place at a time, would outlast its
    // load: started later, it is still ready in time, and they keep their overlap longer.
    if (k > next && one_place_end <= g.load) {
      const double first_start = std::max(one_place_end, g.load);
      const double gain = in_order_start - first_start;
      if (gain > best_gain) {
        best = k;
        best_gain = gain;
      }
    }
    two_back = one_back;
    one_back = in_order_start + g.render;
    one_place_end += g.load + g.render;
  }
  return best;
}

LoadsToStart loads_to_start(const std::vector<GroupAhead>& groups, size_t outstanding,
                            size_t volumes, double drawing) {
  LoadsToStart start;
  if (groups.empty() || outstanding >= volumes) return start;
  const bool next_ready = groups[0].kept || groups[0].loading;
  const size_t beyond_next = outstanding - (groups[0].loading ? 1 : 0);
  size_t under_way = outstanding;
  if (next_ready || beyond_next == 0) {
    std::vector<GroupCost> costs;
    for (const GroupAhead& g : groups) {
      costs.push_back(g.cost);
      if (g.kept || g.loading) costs.back().load = 0.0;
    }
    const size_t first = first_load_ahead(costs, 0, drawing, costs.size());
    if (first != 0 && first != SIZE_MAX && !groups[first].kept && !groups[first].loading) {
      start.first = first;
      ++under_way;
    }
  }
  for (size_t k = 0; k < groups.size() && under_way < volumes; ++k) {
    if (k == start.first || groups[k].kept || groups[k].loading) continue;
    start.in_order.push_back(k);
    ++under_way;
  }
  return start;
}

GroupCost estimate_group_cost(uint64_t voxels, bool compressed, int64_t depth, int64_t rows,
                              int64_t cols, size_t pictures, unsigned threads) {
  GroupCost cost;
  cost.load = static_cast<double>(voxels) * (compressed ? kCompressedLoadPerVoxel : kPlainLoadPerVoxel);
  const double values = static_cast<double>(depth) * static_cast<double>(rows) +
                        static_cast<double>(rows) * static_cast<double>(cols) +
                        static_cast<double>(depth) * static_cast<double>(cols);
  cost.render = static_cast<double>(pictures) * values * kRenderPerValue /
                static_cast<double>(threads > 0 ? threads : 1);
  return cost;
}
