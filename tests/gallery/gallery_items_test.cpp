// Which entry shows which picture: names written by several entries go to the last of
// them, the rest are replaced; each entry's state comes from its picture's conversion.
#include "gallery/gallery_items.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "feature/picture_name.h"
#include "gallery/gallery_ids.h"
#include "support/fixtures.h"

namespace {

// "image x scale code": an entry at (x, 18, 16) whose picture name follows kelvora's rule.
GalleryEntry entry(const std::string& image, float x, float scale, const std::string& code) {
  GalleryEntry e;
  static_cast<Entry&>(e) = Entry{image, make_feature(x, 18, 16, scale), code};
  e.picture_name = feature_file_name(e.output_prefix(), e.feature);
  e.png_name = e.picture_name.substr(0, e.picture_name.size() - 4) + ".png";
  return e;
}

struct SettleCase {
  const char* name;
  std::vector<GalleryEntry> entries;
  std::vector<long> replaced_by;  // -1 for none
  std::vector<long> job;          // -1 for none
  size_t jobs;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class SettlePictures : public testing::TestWithParam<SettleCase> {};

TEST_P(SettlePictures, GivesEachNameToItsLastEntry) {
  const SettleCase& c = GetParam();
  SettledPictures settled;
  settle_pictures(c.entries, &settled);
  ASSERT_EQ(settled.jobs.size(), c.jobs);
  ASSERT_EQ(settled.replaced_by.size(), c.entries.size());
  for (size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(settled.replaced_by[i] == kNoEntry ? -1 : static_cast<long>(settled.replaced_by[i]), c.replaced_by[i])
        << "entry " << i;
    EXPECT_EQ(settled.job_of_entry[i] == kNoEntry ? -1 : static_cast<long>(settled.job_of_entry[i]), c.job[i])
        << "entry " << i;
    if (settled.job_of_entry[i] != kNoEntry) {
      EXPECT_EQ(settled.jobs[settled.job_of_entry[i]].pgm_path, c.entries[i].picture_name);
      EXPECT_EQ(settled.jobs[settled.job_of_entry[i]].png_path, c.entries[i].png_name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SettlePictures,
    testing::Values(
        SettleCase{"DistinctNames", {entry("a.nii", 1, 1, "r"), entry("a.nii", 2, 1, "r")}, {-1, -1}, {0, 1}, 2},
        SettleCase{"OnePositionAtTwoScales", {entry("a.nii", 14, 1.5f, "r"), entry("a.nii", 14.5f, 3, "r")}, {1, -1},
                   {-1, 0}, 1},
        SettleCase{"OneFileNameInTwoFolders",
                   {entry("sub01/b.nii", 5, 1, "run"), entry("sub02/b.nii", 5, 1, "run"), entry("sub01/b.nii", 5, 1, "s1")},
                   {1, -1, -1},
                   {-1, 0, 1},
                   2},
        SettleCase{"ThreeWritersTheLastWins",
                   {entry("a.nii", 3, 1, "r"), entry("a.nii", 3.2f, 2, "r"), entry("a.nii", 3.4f, 3, "r")},
                   {2, 2, -1},
                   {-1, -1, 0},
                   1},
        // A repeated line is the same feature: its picture is its own.
        SettleCase{"RepeatedLine", {entry("a.nii", 3, 1, "r"), entry("a.nii", 3, 1, "r")}, {-1, -1}, {0, 0}, 1},
        // Another point of the same voxel at a scale of the same radius: the same picture.
        SettleCase{"SameVoxelAndRadius", {entry("a.nii", 3, 1.5f, "r"), entry("a.nii", 3.7f, 1.9f, "r")}, {-1, -1},
                   {0, 0}, 1},
        // The repeat comes back after another feature took the name: it wrote last again.
        SettleCase{"RepeatAfterAnother",
                   {entry("a.nii", 3, 1, "r"), entry("a.nii", 3, 2, "r"), entry("a.nii", 3, 1, "r")},
                   {-1, 2, -1},
                   {0, -1, 0},
                   1},
        SettleCase{"Nothing", {}, {}, {}, 0}),
    [](const testing::TestParamInfo<SettleCase>& case_info) { return std::string(case_info.param.name); });

struct StateCase {
  const char* name;
  PictureConversion done;
  bool has_geometry;  // the later entry's image header was read
  int state;
  const char* problem;
  bool fits;
  bool hashed;  // the item carries its picture's hash: the picture read is its own
};

// Entry 1 takes the name from entry 0, so it shows the picture only when its own image can
// have made it: otherwise kelvora never wrote over entry 0's picture.
TEST(MakeItems, TakesEachStateFromItsPicturesConversion) {
  constexpr uint64_t kHash = 0x0123456789abcdefull;
  const StateCase cases[] = {
      {"shown, the size the header gives", {kPgmOk, 0, 104, 96, kHash}, true, kItemShown, "", true, true},
      {"another size: an earlier image's picture", {kPgmOk, 0, 104, 88, kHash}, true, kItemBroken,
       "not of the size its image gives; an earlier entry wrote the same name", false, false},
      {"unreadable image: an earlier image's picture", {kPgmOk, 0, 104, 96, kHash}, false, kItemBroken,
       "its image cannot be read; an earlier entry wrote the same name", false, false},
      {"missing", {kPgmMissing, 0, 0, 0, 0}, true, kItemMissing, "", false, false},
      {"broken", {kPgmTruncated, 0, 0, 0, 0}, true, kItemBroken, "truncated", false, false},
      {"PNG not written", {kPgmOk, EACCES, 104, 96, kHash}, true, kItemNotWritten, "PNG not written: Permission denied",
       false, true},
  };
  for (const StateCase& c : cases) {
    const std::vector<GalleryEntry> entries = {entry("dir/a.nii", 1, 1, "out/r"), entry("dir/a.nii", 1.5f, 2, "out/r")};
    SettledPictures settled;
    settle_pictures(entries, &settled);
    ASSERT_EQ(settled.jobs.size(), 1u);
    settled.jobs[0].result = c.done;
    GalleryImages images;
    collect_images(entries, &images);
    images.images[0].has_geometry = c.has_geometry;
    images.images[0].geometry.cols = 56;
    images.images[0].geometry.rows = 48;
    images.images[0].geometry.depth = 40;
    std::vector<GalleryItem> items;
    make_items(entries, settled, images, "out/r.gallery.html", &items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].state, kItemReplaced) << c.name;
    EXPECT_EQ(items[0].replaced_by, 1u) << c.name;
    EXPECT_EQ(items[0].png_url, "") << c.name;
    EXPECT_EQ(items[1].state, c.state) << c.name;
    EXPECT_EQ(items[1].problem, c.problem) << c.name;
    EXPECT_EQ(items[1].geometry_fits, c.fits) << c.name;
    EXPECT_EQ(items[1].entry, &entries[1]) << c.name;
    EXPECT_EQ(items[1].png_url, c.state == kItemShown ? "r.a.nii_x001_y018_z016.png" : "") << c.name;
    EXPECT_EQ(items[1].has_picture_hash, c.hashed) << c.name;
    EXPECT_EQ(items[1].picture_hash, c.hashed ? kHash : 0) << c.name;
    EXPECT_FALSE(items[0].has_picture_hash) << c.name;
    EXPECT_EQ(items[0].id, entry_ids(entries)[0]) << c.name;
    EXPECT_EQ(items[1].id, entry_ids(entries)[1]) << c.name;

    const GalleryCounts counts = count_items(items);
    EXPECT_EQ(counts.replaced, 1u) << c.name;
    EXPECT_EQ(counts.shown, c.state == kItemShown ? 1u : 0u) << c.name;
    EXPECT_EQ(counts.missing, c.state == kItemMissing ? 1u : 0u) << c.name;
    EXPECT_EQ(counts.broken, c.state == kItemBroken || c.state == kItemNotWritten ? 1u : 0u) << c.name;
    EXPECT_EQ(counts.unwritten, c.state == kItemNotWritten ? 1u : 0u) << c.name;
  }
}

// Entries 0 and 2 are the same picture, entry 1 another of the same name between them.
// Entry 2's image cannot be read, nor then entry 0's, the same file: the picture under the
// name is entry 1's, and neither may show it.
TEST(MakeItems, AnUnreadableImageTakesNoPictureForAnyOfItsEntries) {
  const std::vector<GalleryEntry> entries = {entry("gone/b.nii", 3, 1, "r"), entry("here/b.nii", 3, 1, "r"),
                                             entry("gone/b.nii", 3, 1, "r")};
  SettledPictures settled;
  settle_pictures(entries, &settled);
  ASSERT_EQ(settled.jobs.size(), 1u);
  settled.jobs[0].result = {kPgmOk, 0, 104, 96, 7};
  GalleryImages images;
  collect_images(entries, &images);
  images.images[1].has_geometry = true;
  images.images[1].geometry.cols = 56;
  images.images[1].geometry.rows = 48;
  images.images[1].geometry.depth = 40;
  std::vector<GalleryItem> items;
  make_items(entries, settled, images, "r.gallery.html", &items);
  EXPECT_EQ(items[0].state, kItemBroken);
  EXPECT_EQ(items[1].state, kItemReplaced);
  EXPECT_EQ(items[2].state, kItemBroken);
  EXPECT_EQ(items[0].png_url, "");
  EXPECT_EQ(items[2].png_url, "");
}

TEST(MakeItems, AnImageWithoutGeometryFitsNoPicture) {
  const std::vector<GalleryEntry> entries = {entry("a.nii", 1, 1, "r")};
  SettledPictures settled;
  settle_pictures(entries, &settled);
  settled.jobs[0].result = {kPgmOk, 0, 104, 96, 7};
  GalleryImages images;
  collect_images(entries, &images);
  images.images[0].geometry.cols = 56;  // read before, but the header was not
  images.images[0].geometry.rows = 48;
  images.images[0].geometry.depth = 40;
  std::vector<GalleryItem> items;
  make_items(entries, settled, images, "r.gallery.html", &items);
  EXPECT_EQ(items[0].state, kItemShown);
  EXPECT_FALSE(items[0].geometry_fits);
}

}  // namespace
