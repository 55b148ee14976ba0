// The distinct images of a run, their geometry read on several threads, and whether a
// picture is the size an image's geometry gives; and the threads themselves.
#include "gallery/gallery_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/nifti_files.h"

namespace {

GalleryEntry entry_of(const std::string& image) {
  GalleryEntry e;
  e.image_path = image;
  e.feature = make_feature(1, 2, 3, 1);
  e.output_code = "r";
  return e;
}

TEST(CollectImages, KeepsOneImagePerPathStringInOrderOfFirstUse) {
  const std::vector<GalleryEntry> entries = {entry_of("b.nii"), entry_of("a.nii"), entry_of("b.nii"),
                                             entry_of("./b.nii"), entry_of("a.nii")};
  GalleryImages images;
  images.images.resize(7);
  collect_images(entries, &images);
  ASSERT_EQ(images.images.size(), 3u);
  EXPECT_EQ(images.images[0].path, "b.nii");
  EXPECT_EQ(images.images[1].path, "a.nii");
  EXPECT_EQ(images.images[2].path, "./b.nii");
  EXPECT_EQ(images.image_of_entry, (std::vector<size_t>{0, 1, 0, 2, 1}));
  for (const GalleryImage& image : images.images) EXPECT_FALSE(image.has_geometry);
}

TEST(ReadImageGeometries, ReadsEveryHeaderThatCanBeRead) {
  TempDir dir;
  std::vector<GalleryEntry> entries;
  for (int i = 0; i < 9; ++i) {
    const std::string path = dir.file("v" + std::to_string(i) + ".nii");
    if (i != 4) {
      ASSERT_TRUE(write_seeded_volume(path, 5 + i, 4, 3, i));
    }
    entries.push_back(entry_of(path));
  }
  GalleryImages images;
  collect_images(entries, &images);
  read_image_geometries(&images, 3);
  ASSERT_EQ(images.images.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const GalleryImage& image = images.images[static_cast<size_t>(i)];
    EXPECT_EQ(image.has_geometry, i != 4) << i;
    if (i != 4) {
      EXPECT_EQ(image.geometry.cols, 5 + i) << i;
    }
  }
}

struct FitCase {
  int64_t cols, rows, depth;
  int32_t width, height;
  bool fits;
};

TEST(PictureFitsGeometry, IsRowsPlusColsWideAndDepthPlusColsHigh) {
  const FitCase cases[] = {
      {56, 48, 40, 104, 96, true},
      {301, 370, 316, 671, 617, true},
      {56, 48, 40, 96, 104, false},   // width and height swapped
      {48, 56, 40, 104, 88, true},
      {56, 48, 40, 104, 88, false},   // x and y swapped: same width, other height
      {1, 1, 1, 2, 2, true},
      {0, 5, 5, 5, 5, false},
  };
  for (const FitCase& c : cases) {
    VolumeGeometry g;
    g.cols = c.cols;
    g.rows = c.rows;
    g.depth = c.depth;
    EXPECT_EQ(picture_fits_geometry(g, c.width, c.height), c.fits)
        << c.cols << "x" << c.rows << "x" << c.depth << " for " << c.width << "x" << c.height;
  }
}

}  // namespace
