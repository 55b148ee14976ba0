#include "shard/shard_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Items as "image:picture" with a load of 100 and a picture of 10 each.
std::vector<ShardItem> items_of(const std::vector<std::string>& descriptions, uint64_t load = 100, uint64_t render = 10) {
  std::vector<ShardItem> items;
  for (const std::string& s : descriptions) {
    const size_t colon = s.find(':');
    items.push_back(ShardItem{s.substr(colon + 1), s.substr(0, colon), load, render});
  }
  return items;
}

// Every shard used; items of one picture name in one shard.
void expect_sound(const std::vector<ShardItem>& items, const std::vector<size_t>& plan, size_t shards) {
  ASSERT_EQ(plan.size(), items.size());
  const size_t used = shards_used(plan);
  EXPECT_LE(used, shards);
  std::vector<int> count(used, 0);
  for (size_t s : plan) ++count[s];
  for (size_t s = 0; s < used; ++s) EXPECT_GT(count[s], 0) << "shard " << s << " is empty";
  std::map<std::string, size_t> shard_of_name;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto found = shard_of_name.emplace(items[i].picture_name, plan[i]);
    EXPECT_EQ(found.first->second, plan[i]) << items[i].picture_name << " is split";
  }
}

TEST(ShardPlan, FewerUnitsThanShardsUseFewerShards) {
  const auto items = items_of({"a:1", "a:2", "b:3"});
  const auto plan = plan_shards(items, 8);
  expect_sound(items, plan, 8);
  EXPECT_EQ(shards_used(plan), 2u);
  EXPECT_EQ(plan[0], plan[1]);  // one image's consecutive entries share a load
  EXPECT_EQ(shards_used(plan_shards({}, 4)), 0u);
  EXPECT_EQ(shards_used(plan_shards(items, 1)), 1u);
}

TEST(ShardPlan, SameNamesBindImagesTogether) {
  // sub01/brain.nii and sub02/brain.nii under one code give the same names; c does not.
  const auto items = items_of({"sub01/brain.nii:r.brain_1", "sub01/brain.nii:r.brain_2", "c:c_1",
                               "sub02/brain.nii:r.brain_1", "d:d_1", "e:e_1"});
  const auto plan = plan_shards(items, 4);
  expect_sound(items, plan, 4);
  EXPECT_EQ(plan[0], plan[3]);
  EXPECT_EQ(shards_used(plan), 4u);
}

TEST(ShardPlan, BalancesByCost) {
  // Six images of one feature, one of them ten times as dear to load.
  std::vector<ShardItem> items = items_of({"a:1", "b:2", "c:3", "d:4", "e:5", "f:6"});
  items[2].load_cost = 1000;
  const auto plan = plan_shards(items, 2);
  expect_sound(items, plan, 2);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 2) {
      EXPECT_NE(plan[i], plan[2]) << "the dear image shares its shard with " << i;
    }
  }
}

TEST(ShardPlan, OneHugeImageIsCutButItsNamesStayTogether) {
  std::vector<std::string> descriptions;
  for (int k = 0; k < 40; ++k) descriptions.push_back("big:" + std::to_string(k % 30));  // names 0..9 twice
  descriptions.push_back("small:x");
  const auto items = items_of(descriptions, 10, 100);
  const auto plan = plan_shards(items, 4);
  expect_sound(items, plan, 4);
  EXPECT_EQ(shards_used(plan), 4u);
  // Without the repeated names the cut parts are spread over every shard.
  std::vector<std::string> distinct;
  for (int k = 0; k < 40; ++k) distinct.push_back("big:" + std::to_string(k));
  const auto spread = plan_shards(items_of(distinct, 10, 100), 4);
  std::vector<int> count(4, 0);
  for (size_t s : spread) ++count[s];
  EXPECT_EQ(*std::min_element(count.begin(), count.end()), 10);
}

TEST(ShardPlan, DependsOnItsInputAlone) {
  const auto items = items_of({"a:1", "b:2", "c:3", "a:4", "b:5"});
  EXPECT_EQ(plan_shards(items, 3), plan_shards(items, 3));
}

}  // namespace
