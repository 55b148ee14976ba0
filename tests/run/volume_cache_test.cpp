#include "run/image_loads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/nifti_files.h"

namespace {

// A volume of `floats` voxels that owns its array.
std::shared_ptr<const OwnedVolume> volume_of(int32_t floats) {
  auto owned = std::make_shared<OwnedVolume>();
  Volume* v = owned->target();
  *v = Volume{1, 1, floats, 1, 1, static_cast<float*>(std::calloc(static_cast<size_t>(floats), sizeof(float))),
              nullptr, nullptr, nullptr};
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

// A load ahead brings the x-major copy along when its group's pictures pay for one, so
// the group does not wait for it; a missing image is left to its turn.
TEST(VolumePrefetch, MakesTheCopyThatTheGroupsPicturesPayFor) {
  TempDir dir;
  const NiftiFileLayout layout = byte_layout(20, 3, 4, 7);
  ASSERT_TRUE(write_nifti_file(dir.file("v.nii"), NiftiFileKind::kSingleFile, layout));

  VolumePrefetch prefetch(2);
  EXPECT_TRUE(prefetch.start(0, dir.file("v.nii"), 5));  // 5 pictures pay for 20 columns
  EXPECT_TRUE(prefetch.start(1, dir.file("v.nii"), 4));
  EXPECT_FALSE(prefetch.start(2, dir.file("absent.nii"), 100));
  EXPECT_EQ(prefetch.outstanding(), 2u);

  const PrefetchedVolume with_copy = prefetch.take(0);
  ASSERT_NE(with_copy.volume, nullptr);
  ASSERT_NE(with_copy.columns, nullptr);
  EXPECT_EQ(with_copy.columns->type(), ColumnType::kUint8);
  // Voxel (x, y, z) of column x lies at z * rows + y.
  const uint8_t* column = static_cast<const uint8_t*>(with_copy.columns->column(13));
  EXPECT_EQ(column[2 * 3 + 1], layout.voxels[(2 * 3 + 1) * 20 + 13]);

  const PrefetchedVolume without = prefetch.take(1);
  ASSERT_NE(without.volume, nullptr);
  EXPECT_EQ(without.columns, nullptr);
  EXPECT_EQ(prefetch.take(2).volume, nullptr);
  EXPECT_EQ(prefetch.outstanding(), 0u);
}

// The attempt at the name a header was found under goes on from that header: the run reads
// each header once. What is printed is what the attempts print.
TEST(LoadWithRetries, GoesOnFromTheHeaderFoundUnderTheNameItTries) {
  const struct {
    const char* typed;
    const char* printed;
    const char* last;  // the name of the last attempt
  } cases[] = {{"pair.img", "", "pair.img"}, {"pair.nii", ".hdr .. ", "pair.hdr"}};
  for (const auto& c : cases) {
    TempDir dir;
    NiftiFileLayout layout = byte_layout(5, 4, 3, 1);
    ASSERT_TRUE(write_nifti_file(dir.file("pair.hdr"), NiftiFileKind::kNiftiPair, layout));
    ImageHeader known = find_image_header(dir.file(c.typed));
    ASSERT_TRUE(known);
    // Were the header read again, the load would fail on these bytes.
    ASSERT_TRUE(write_binary_file(dir.file("pair.hdr"), std::vector<uint8_t>(348, 0xff)));
    OwnedVolume volume;
    std::string last_name;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const LoadOutcome outcome = load_with_retries(dir.file(c.typed), &known, &volume, &last_name, LoadOptions(),
                                                  [] { return false; });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.typed;
    EXPECT_EQ(outcome, LoadOutcome::kLoaded) << c.typed;
    EXPECT_EQ(volume.get().cols, 5) << c.typed;
    EXPECT_EQ(last_name, dir.file(c.last)) << c.typed;
  }
}

}  // namespace
