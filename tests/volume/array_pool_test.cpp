#include "volume/array_pool.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <thread>

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kFloatsPerMiB = kMiB / sizeof(float);

// Writes the first and the last float: under the sanitizers an array shorter than asked for
// is caught here.
void use_whole(float* floats, size_t count) {
  floats[0] = 1.0f;
  floats[count - 1] = 2.0f;
}

}  // namespace

TEST(ArrayPool, FreshLargeArraysAreAlignedForHugePages) {
  release_kept_arrays();
  struct Case {
    size_t count;
    size_t alignment;  // at least
  } cases[] = {{0, alignof(float)}, {1000, alignof(float)}, {12 * kFloatsPerMiB, 2 * kMiB}};
  for (const Case& c : cases) {
    float* floats = allocate_float_array(c.count);
    ASSERT_NE(floats, nullptr) << c.count;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(floats) % c.alignment, 0u) << c.count;
    if (c.count > 0) use_whole(floats, c.count);
    std::free(floats);  // a plain free releases any of them too
  }
  EXPECT_EQ(allocate_float_array(std::numeric_limits<size_t>::max() / 2), nullptr);
}

// A given-back array serves a later request of up to its size and down to about half of
// it; a request it does not fit, beyond what was ever held at once, frees it.
TEST(ArrayPool, KeepsAnArrayForTheNextRequestItFits) {
  struct Case {
    const char* name;
    size_t kept_floats;
    size_t request_floats;
    bool must_reuse;  // otherwise only the size is checked
  } cases[] = {
      {"same size", 24 * kFloatsPerMiB, 24 * kFloatsPerMiB, true},
      {"a little smaller", 24 * kFloatsPerMiB, 23 * kFloatsPerMiB, true},
      {"a little larger", 24 * kFloatsPerMiB, 25 * kFloatsPerMiB, false},
      {"twice as large", 24 * kFloatsPerMiB, 48 * kFloatsPerMiB, false},
      {"half as large", 24 * kFloatsPerMiB, 12 * kFloatsPerMiB, true},
      {"a third as large", 24 * kFloatsPerMiB, 8 * kFloatsPerMiB, false},
      {"small arrays", 7 * kFloatsPerMiB / 4, 7 * kFloatsPerMiB / 4, true},
      {"tiny arrays are not kept", kFloatsPerMiB / 8, kFloatsPerMiB / 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release_kept_arrays();
    float* first = allocate_float_array(c.kept_floats);
    ASSERT_NE(first, nullptr);
    use_whole(first, c.kept_floats);
    release_float_array(first);

    float* second = allocate_float_array(c.request_floats);
    ASSERT_NE(second, nullptr);
    EXPECT_GE(malloc_usable_size(second), c.request_floats * sizeof(float));
    use_whole(second, c.request_floats);
    if (c.must_reuse) {
      EXPECT_EQ(second, first);
    }
    // Reused or freed: either way nothing of the first array is left kept.
    EXPECT_FALSE(release_kept_arrays());
    release_float_array(second);
    EXPECT_EQ(release_kept_arrays(), c.request_floats * sizeof(float) >= kMiB);
  }
}

// Arrays that were held together may stay kept beside a fresh one, as far as that holds
// no more than they did.
TEST(ArrayPool, KeepsBesideAFreshArrayWithinTheMostEverHeld) {
  release_kept_arrays();
  float* first = allocate_float_array(24 * kFloatsPerMiB);
  float* second = allocate_float_array(24 * kFloatsPerMiB);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  release_float_array(first);
  release_float_array(second);

  float* small = allocate_float_array(4 * kFloatsPerMiB);  // fits neither: a fresh one
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, first);
  EXPECT_NE(small, second);
  float* again = allocate_float_array(24 * kFloatsPerMiB);  // one of them was kept
  EXPECT_TRUE(again == first || again == second);
  EXPECT_FALSE(release_kept_arrays());  // and only one
  std::free(small);
  std::free(again);
}

TEST(ArrayPool, KeepsAtMostFourArraysAndTheLargest) {
  release_kept_arrays();
  const size_t sizes_mib[] = {10, 40, 20, 30, 50};
  float* given[5] = {};
  for (size_t i = 0; i < 5; ++i) {
    given[i] = allocate_float_array(sizes_mib[i] * kFloatsPerMiB);
    ASSERT_NE(given[i], nullptr);
  }
  for (float* floats : given) release_float_array(floats);
  // The 10 MiB array made way for the fifth; each of the others serves its own size.
  for (size_t i = 4; i >= 1; --i) {
    float* floats = allocate_float_array(sizes_mib[i] * kFloatsPerMiB);
    EXPECT_EQ(floats, given[i]) << sizes_mib[i];
    std::free(floats);
  }
  EXPECT_FALSE(release_kept_arrays());
}

TEST(ArrayPool, ThreadsTakeAndGiveBackAtOnce) {
  release_kept_arrays();
  auto work = [](size_t mib) {
    for (int i = 0; i < 20; ++i) {
      float* floats = allocate_float_array(mib * kFloatsPerMiB);
      ASSERT_NE(floats, nullptr);
      use_whole(floats, mib * kFloatsPerMiB);
      release_float_array(floats);
    }
  };
  std::thread other(work, 12);
  work(16);
  other.join();
  release_kept_arrays();
}
