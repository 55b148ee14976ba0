// The names a load tries, the header found among them, and a load that goes on from that
// header without reading it again.
#include "volume/volume_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/nifti_files.h"
#include "volume/volume_loading.h"

namespace {

TEST(ImageNameAttempts, ReplaceTheLastExtension) {
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a/b.img", {"a/b.img", "a/b.hdr", "a/b.nii"}},
      {"b.nii.gz", {"b.nii.gz", "b.nii.hdr", "b.nii.nii"}},
      {"noextension", {"noextension"}},
      {".hidden", {".hidden", ".hdr", ".nii"}},
  };
  for (const Case& c : cases) EXPECT_EQ(image_name_attempts(c.path), c.names) << c.path;
}

// A pair of 5 x 4 x 3 ones, pair.hdr + pair.img.
bool write_pair(const TempDir& dir) {
  NiftiFileLayout layout;
  layout.nx = 5;
  layout.ny = 4;
  layout.nz = 3;
  layout.voxels = voxel_bytes(std::vector<float>(60, 1.0f));
  return write_nifti_file(dir.file("pair.hdr"), NiftiFileKind::kNiftiPair, layout);
}

TEST(FindImageHeader, TakesTheFirstNameWithAHeaderAndSaysNothingOfMissingOnes) {
  TempDir dir;
  ASSERT_TRUE(write_pair(dir));
  struct Case {
    std::string path;
    std::string found;  // empty: no header
  };
  const Case cases[] = {
      {dir.file("pair.img"), dir.file("pair.img")},  // the library finds pair.hdr itself
      {dir.file("pair.nii"), dir.file("pair.hdr")},
      {dir.file("pair.xyz"), dir.file("pair.hdr")},
      {dir.file("absent.nii"), ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const ImageHeader header = find_image_header(c.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    EXPECT_EQ(static_cast<bool>(header), !c.found.empty()) << c.path;
    if (!header) continue;
    EXPECT_EQ(header.name(), c.found);
    EXPECT_EQ(header.extents().voxels, 60u);
    EXPECT_EQ(header.extents().cols, 5);
  }
}

TEST(LoadVolumeFrom, GoesOnFromTheHeaderWithoutReadingItAgain) {
  TempDir dir;
  ASSERT_TRUE(write_pair(dir));
  ImageHeader header = find_image_header(dir.file("pair.img"));
  ASSERT_TRUE(header);
  // Were the header read again, the load would fail on these bytes.
  ASSERT_TRUE(write_binary_file(dir.file("pair.hdr"), std::vector<uint8_t>(348, 0xff)));
  OwnedVolume volume;
  ASSERT_GE(load_volume_from(std::move(header), volume.target(), LoadOptions()), 0);
  EXPECT_EQ(volume.get().cols, 5);
  EXPECT_EQ(volume.get().rows, 4);
  EXPECT_EQ(volume.get().depth, 3);
  EXPECT_EQ(volume.get().data[59], 1.0f);
  EXPECT_FALSE(header);  // taken over

  OwnedVolume none;
  EXPECT_EQ(load_volume_from(ImageHeader(), none.target(), LoadOptions()), kLoadNoImage);
}

}  // namespace
