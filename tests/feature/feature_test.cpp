/*
 * Tests FeatureTable's growing, shrinking, copying and bounds behaviour, and checks that a default
 * or reset Feature matches an all-zero reference byte for byte.
 */
#include "kelvora/feature.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool all_zero(const Feature& f) {
  // The reference is built once with memset, so padding bytes are zero too and memcmp also
  // compares them.
  static const Feature zero_bytes_reference = [] {
    Feature zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    return zero;
  }();
  return std::memcmp(&f, &zero_bytes_reference, sizeof f) == 0;
}

Feature at(float x) {
  Feature f;
  f.x = x;
  return f;
}

TEST(FeatureTable, ResizeAppendsZeroRecordsAndKeepsTheFirst) {
  FeatureTable table;
  table.resize(1);
  ASSERT_EQ(table.count(), 1u);
  EXPECT_TRUE(all_zero(*table.at(0)));

  table.at(0)->x = 4.5f;
  table.resize(1);
  EXPECT_EQ(table.at(0)->x, 4.5f);

  table.append(at(7));
  table.append(at(8));
  // Shrinking drops the two appended records and keeps the first one unchanged.
  table.resize(1);
  ASSERT_EQ(table.count(), 1u);
  EXPECT_EQ(table.at(0)->x, 4.5f);
}

TEST(FeatureTable, AppendStoresACopyInOrder) {
  FeatureTable table;
  Feature mine = at(1);
  table.append(mine);
  table.append(at(2));
  table.at(0)->x = 10;
  EXPECT_EQ(mine.x, 1.0f);
  EXPECT_EQ(table.at(0)->x, 10.0f);
  EXPECT_EQ(table.at(1)->x, 2.0f);
  // at past the last record returns nullptr instead of failing.
  EXPECT_EQ(table.at(2), nullptr);

  table.clear();
  EXPECT_EQ(table.count(), 0u);
  table.clear();
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(table.at(0), nullptr);
}

TEST(Feature, ResetClearsEveryField) {
  Feature f;
  EXPECT_TRUE(all_zero(f));
  f.info = 3;
  f.scale = 2;
  f.matrix[8] = 1;
  f.values[63] = 1;
  f.reset();
  EXPECT_TRUE(all_zero(f));
}

}  // namespace
