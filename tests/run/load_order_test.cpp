#include "run/load_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct OrderCase {
  const char* what;
  std::vector<GroupCost> groups;  // {load, render}
  size_t next;
  double drawing;
  size_t expected;
};

TEST(LoadOrder, ALongLoadGoesFirstOnlyWhenItGainsMoreThanTheOthersLose) {
  const OrderCase cases[] = {
      {"nothing left", {{1, 1}}, 1, 0.0, SIZE_MAX},
      {"one group", {{5, 1}}, 0, 0.0, 0},
      {"equal groups, drawing outlasts loading", {{1, 3}, {1, 3}, {1, 3}}, 0, 3.0, 0},
      // Long loads after short ones: loaded first, the long one overlaps all of them.
      {"long compressed image after small ones", {{0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02}, {0.2, 0.02}},
       0, 0.02, 3},
      // The long one just follows the next group: started now rather than after the
      // drawing now, it is ready sooner, and the next group's short load is not missed.
      {"long load right after the next", {{0.01, 0.02}, {0.3, 0.02}}, 0, 0.02, 1},
      // A long load that the long drawing before it hides anyway gains nothing.
      {"drawing hides it", {{0.01, 0.5}, {0.1, 0.02}}, 0, 0.02, 0},
      // Loads kept or already started cost nothing.
      {"already loading", {{0.0, 0.02}, {0.0, 0.02}}, 0, 0.02, 0},
      // Of two long loads the one gaining more goes first.
      {"the larger of two", {{0.01, 0.01}, {0.1, 0.01}, {0.01, 0.01}, {0.3, 0.01}}, 0, 0.01, 3},
      // Started now, the long load would be ready long before its turn while the six
      // groups before it lose their overlap; two groups before its turn it goes first.
      {"long load far ahead waits", {{0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02},
                                      {0.01, 0.02}, {0.1, 0.02}}, 0, 0.02, 0},
      {"long load two groups ahead", {{0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02}, {0.01, 0.02},
                                       {0.01, 0.02}, {0.1, 0.02}}, 4, 0.02, 6},
      // Beyond the window nothing is weighed.
      {"outside the window", {{0.01, 0.01}, {0.01, 0.01}, {0.01, 0.01}, {0.3, 0.01}}, 0, 0.01, 0},
  };
  for (const OrderCase& c : cases) {
    const size_t window = std::string(c.what) == "outside the window" ? 3 : 16;
    EXPECT_EQ(first_load_ahead(c.groups, c.next, c.drawing, window), c.expected) << c.what;
  }
}

TEST(LoadOrder, EstimatesGrowWithVoxelsCompressionAndPictures) {
  const GroupCost plain = estimate_group_cost(35000000, false, 316, 370, 301, 100, 2);
  const GroupCost packed = estimate_group_cost(35000000, true, 316, 370, 301, 100, 2);
  const GroupCost more = estimate_group_cost(35000000, false, 316, 370, 301, 1000, 2);
  const GroupCost alone = estimate_group_cost(35000000, false, 316, 370, 301, 100, 1);
  EXPECT_GT(plain.load, 0.0);
  EXPECT_GT(packed.load, 1.5 * plain.load);
  EXPECT_DOUBLE_EQ(more.render, 10 * plain.render);
  EXPECT_DOUBLE_EQ(alone.render, 2 * plain.render);
  EXPECT_DOUBLE_EQ(plain.render, packed.render);
}

GroupAhead ahead(double load, double render, bool kept = false, bool loading = false) {
  GroupAhead group;
  group.cost = GroupCost{load, render};
  group.kept = kept;
  group.loading = loading;
  return group;
}

struct StartCase {
  const char* what;
  std::vector<GroupAhead> groups;  // the next group first
  size_t outstanding;
  size_t volumes;
  size_t first;                   // expected
  std::vector<size_t> in_order;   // expected
};

// At most `volumes` loads under way, and a next group that was not loaded ahead always
// finds a place at its turn: a long load further on never takes the last place while
// another load beyond the next group is under way.
TEST(LoadOrder, LoadsToStartLeaveTheNextGroupAPlace) {
  const GroupAhead small = ahead(0.01, 0.02);
  const GroupAhead big = ahead(0.3, 0.02);
  const StartCase cases[] = {
      {"all places taken", {small, small}, 2, 2, SIZE_MAX, {}},
      {"in order, two places", {small, small, small}, 0, 2, SIZE_MAX, {0, 1}},
      {"long load first, then the next", {small, small, small, big}, 0, 2, 3, {0}},
      // Drawing with one place: the long load may take it, the next group loading at its
      // turn once the group drawn now is gone.
      {"long load takes the only place", {small, small, small, big}, 0, 1, 3, {}},
      // The long load already under way and the next group not: the next group goes.
      {"one beyond the next under way", {small, small, small, ahead(0.3, 0.02, false, true), big}, 1, 2,
       SIZE_MAX, {0}},
      {"one beyond, drawing", {small, small, ahead(0.3, 0.02, false, true), big}, 1, 1, SIZE_MAX, {}},
      // The next group loading already, a long load may go first beside it.
      {"next under way", {ahead(0.01, 0.02, false, true), small, small, big}, 1, 2, 3, {}},
      {"next kept", {ahead(0.01, 0.02, true), small, small}, 0, 2, SIZE_MAX, {1, 2}},
  };
  for (const StartCase& c : cases) {
    const LoadsToStart start = loads_to_start(c.groups, c.outstanding, c.volumes, 0.02);
    EXPECT_EQ(start.first, c.first) << c.what;
    EXPECT_EQ(start.in_order, c.in_order) << c.what;
  }
}

}  // namespace
