// Which coming image to load ahead first. At most two volumes are in memory at once, so
// while a group is drawn only one image can load ahead. Taken in order, a long load (a
// large compressed image) then only overlaps the drawing of the group just before it, and
// the run waits for the rest of it. Loaded first, while the groups before it take turns
// in the other place, it overlaps all of their work, at the price of their own loads no
// longer overlapping the drawing before them. This weighs one against the other from
// estimates; it decides only an order of loads, never what is printed or drawn. Nothing
// here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GroupCost {
  double load = 0.0;    // estimated time to load the group's image on one thread
  double render = 0.0;  // estimated time to draw the group's pictures on all threads
};

// The group of [next, groups.size()) to start loading now, with one place free while a
// group whose drawing costs `drawing` is drawn (0 when none is): `next`, unless a later
// group, within `window` groups, gains more by loading first than the groups before it
// lose. SIZE_MAX when next is past the end.
size_t first_load_ahead(const std::vector<GroupCost>& groups, size_t next, double drawing,
                        size_t window);

// The coming groups as the walk sees them when it may start loads ahead.
struct GroupAhead {
  GroupCost cost;
  bool kept = false;     // its volume is kept for reuse: nothing to load
  bool loading = false;  // its load ahead is under way (or done, not yet taken)
};

struct LoadsToStart {
  size_t first = SIZE_MAX;        // a later group whose long load goes first; SIZE_MAX for none
  std::vector<size_t> in_order;  // then these, from the next group on
};

// The loads to start now among `groups` (group next, next + 1, ...; positions in it): at
// most `volumes` loads under way at once, `outstanding` of them already (among those, the
// ones marked loading). A later group whose long load gains by going first
// (first_load_ahead, the drawing now costing `drawing`) comes first, but only while no
// other load beyond the next group is under way or the next group needs no place: a next
// group not loaded ahead is loaded at its turn, once the group drawn before it is gone, and
// must find a place then. Then the groups in order from the next one.
LoadsToStart loads_to_start(const std::vector<GroupAhead>& groups, size_t outstanding,
                            size_t volumes, double drawing);

// Estimates in seconds from an image's voxels (all frames), whether they are
// gzip-compressed, its extents and the number of pictures, for `threads` render threads.
GroupCost estimate_group_cost(uint64_t voxels, bool compressed, int64_t depth, int64_t rows,
                              int64_t cols, size_t pictures, unsigned threads);
