#include "run/image_loads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// A volume of `floats` voxels that owns its array.
std::shared_ptr<const OwnedVolume> volume_of(int32_t floats) {
  auto owned = std::make_shared<OwnedVolume>();
  Volume* v = owned->target();
  *v = Volume{1, 1, floats, 1, 1, static_cast<float*>(std::calloc(static_cast<size_t>(floats), sizeof(float))),
              nullptr, nullptr};
  return owned;
}

TEST(VolumeCache, KeepsWhatIsNeededSoonestWithinItsBudget) {
  VolumeCache cache(100 * sizeof(float));
  cache.offer("a", volume_of(50), 5);
  cache.offer("b", volume_of(40), 3);
  EXPECT_EQ(cache.held_bytes(), 90 * sizeof(float));
  // c is needed sooner than a: a goes.
  cache.offer("c", volume_of(30), 4);
  EXPECT_EQ(cache.find("a"), nullptr);
  EXPECT_NE(cache.find("b"), nullptr);
  EXPECT_NE(cache.find("c"), nullptr);
  // d is needed later than everything kept: it is not kept.
  cache.offer("d", volume_of(60), 9);
  EXPECT_EQ(cache.find("d"), nullptr);
  EXPECT_EQ(cache.held_bytes(), 70 * sizeof(float));
}

TEST(VolumeCache, NeverKeepsWhatIsNotNeededAgainOrTooLarge) {
  VolumeCache cache(100 * sizeof(float));
  cache.offer("once", volume_of(10), SIZE_MAX);
  cache.offer("huge", volume_of(101), 2);
  EXPECT_EQ(cache.find("once"), nullptr);
  EXPECT_EQ(cache.find("huge"), nullptr);
  EXPECT_EQ(cache.held_bytes(), 0u);
}

TEST(VolumeCache, DropsAfterTheLastUseAndOnRequest) {
  VolumeCache cache(1000);
  cache.offer("a", volume_of(10), 2);
  cache.offer("b", volume_of(10), 6);
  EXPECT_FALSE(cache.drop_before(2));  // a is still to be used by group 2
  // Group 2 re-offers a with its next use; a group past 2 without it drops it.
  EXPECT_TRUE(cache.drop_before(3));
  EXPECT_EQ(cache.find("a"), nullptr);
  EXPECT_NE(cache.find("b"), nullptr);
  // Re-offering replaces, never doubles.
  cache.offer("b", volume_of(10), 8);
  EXPECT_EQ(cache.held_bytes(), 10 * sizeof(float));
  EXPECT_TRUE(cache.drop_before(SIZE_MAX));
  EXPECT_EQ(cache.held_bytes(), 0u);
}

}  // namespace
