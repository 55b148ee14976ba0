// The phantom tool (kelvora-phantom) writes the sample volume, the same bytes on every
// run, with its bright lesions where sample/features.txt lists them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "kelvora/volume.h"

namespace {

// One line of sample/features.txt: a voxel position in x, y and z, and the scale that the lesion
// check turns into a radius.
struct ListedFeature {
  float x, y, z, scale;
};

// Reads the list from the source tree and skips any line that does not parse as four numbers; a
// missing file gives an empty list, which the size check in the test then fails.
std::vector<ListedFeature> read_sample_features() {
  std::ifstream in(std::string(KELVORA_SOURCE_DIR) + "/sample/features.txt");
  std::vector<ListedFeature> features;
  std::string line;
  while (std::getline(in, line)) {
    ListedFeature f{};
    if (std::sscanf(line.c_str(), "%f %f %f %f", &f.x, &f.y, &f.z, &f.scale) == 4) features.push_back(f);
  }
  return features;
}

TEST(Phantom, IsDeterministicAndItsLesionsAreWhereTheSampleListSays) {
  TempDir dir;
  const std::string first = dir.file("head.nii");
  const std::string second = dir.file("again.nii");
  // The tool path and the output path are each put in single quotes for the shell, so a space in
  // either does not split the command.
  const std::string command = std::string("'") + KELVORA_PHANTOM + "' '";
  ASSERT_EQ(std::system((command + first + "'").c_str()), 0);
  ASSERT_EQ(std::system((command + second + "'").c_str()), 0);
  EXPECT_EQ(read_file_bytes(first), read_file_bytes(second));

  Volume volume{};
  ASSERT_EQ(load_volume(first.c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, 48);
  EXPECT_EQ(volume.rows, 56);
  EXPECT_EQ(volume.depth, 40);
  EXPECT_EQ(volume.frames, 1);

  const std::vector<ListedFeature> features = read_sample_features();
  ASSERT_EQ(features.size(), 7u);
  // Voxels are stored x fastest, then y, then z, and float coordinates truncate toward zero; the
  // lambda checks no bounds, which is why every feature is range-checked before it is read.
  const auto at = [&](float x, float y, float z) {
    const int64_t index =
        (static_cast<int64_t>(z) * volume.rows + static_cast<int64_t>(y)) * volume.cols + static_cast<int64_t>(x);
    return volume.data[index];
  };
  for (const ListedFeature& f : features) {
    EXPECT_TRUE(f.x >= 0 && f.x < 48 && f.y >= 0 && f.y < 56 && f.z >= 0 && f.z < 40);
  }
  // The first five are lesions: bright at the centre, brain or fluid two radii away.
  for (size_t i = 0; i < 5; ++i) {
    const ListedFeature& f = features[i];
    const float centre = at(f.x, f.y, f.z);
    EXPECT_GE(centre, 900.0f) << "feature " << i;
    // For scale 1.5 the radius is 2, so the probe lies 4 voxels along x from the centre.
    const float radius = f.scale / 0.75f;
    EXPECT_LT(at(f.x + 2.0f * radius, f.y, f.z), 600.0f) << "feature " << i;
  }
  EXPECT_EQ(at(features[5].x, features[5].y, features[5].z), 0.0f);  // the corner is background
  release_volume(&volume);
}

}  // namespace
