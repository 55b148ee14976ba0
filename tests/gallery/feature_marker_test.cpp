// Where the page puts its marker: the voxel kelvora cuts through and its circle's radius,
// by kelvora's rules where another rule would give another voxel (truncation rather than
// flooring or rounding, NaN, infinities, numbers beyond 32 bits, the volume's edges).
#include "gallery/feature_marker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/fixtures.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

VolumeGeometry extents(int64_t cols, int64_t rows, int64_t depth) {
  VolumeGeometry g;
  g.cols = cols;
  g.rows = rows;
  g.depth = depth;
  return g;
}

struct VoxelCase {
  float x, y, z;
  int32_t voxel[3];
  bool outside;
};

TEST(MarkerVoxel, TruncatesTowardZeroAndCutsAtTheVolumesEdge) {
  const VolumeGeometry g = extents(56, 48, 40);
  const VoxelCase cases[] = {
      {10.9f, 20.2f, 3, {10, 20, 3}, false},
      {-0.5f, -0.99f, -0.0f, {0, 0, 0}, false},  // truncated, not floored: still inside
      {-1, 0, 0, {0, 0, 0}, true},
      {55.99f, 47.5f, 39.9f, {55, 47, 39}, false},  // the last voxel of each axis
      {56, 48, 40, {55, 47, 39}, true},             // just past it
      {kNaN, 5, 5, {0, 5, 5}, false},               // NaN counts as 0, as kelvora takes it
      {1e30f, -1e30f, 5, {55, 0, 5}, true},         // beyond 32 bits: saturated, then cut
      {kInf, -kInf, 5, {55, 0, 5}, true},
  };
  for (const VoxelCase& c : cases) {
    const MarkerVoxel m = marker_voxel(make_feature(c.x, c.y, c.z, 1), g);
    EXPECT_EQ(m.voxel[0], c.voxel[0]) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(m.voxel[1], c.voxel[1]) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(m.voxel[2], c.voxel[2]) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(m.outside, c.outside) << c.x << " " << c.y << " " << c.z;
  }
}

TEST(MarkerVoxel, AnExtentBeyond32BitsDoesNotWrap) {
  const MarkerVoxel m = marker_voxel(make_feature(5, 1e30f, 2, 1), extents(int64_t{1} << 32, int64_t{3} << 31, 3));
  EXPECT_EQ(m.voxel[0], 5);
  EXPECT_EQ(m.voxel[1], INT32_MAX - 1);
  EXPECT_EQ(m.voxel[2], 2);
  EXPECT_TRUE(m.outside);
}

struct RadiusCase {
  float scale;
  int32_t radius;
};

TEST(MarkerRadius, IsTwiceTheScaleTruncatedAndNeverNegative) {
  const RadiusCase cases[] = {
      {2.75f, 5},       // 5.5 truncated, not rounded to 6
      {1.5f, 3},
      {0.5f, 1},
      {0.49f, 0},
      {1.15f, 2},       // 2 * 1.15f is 2.29999995 in double
      {-0.2f, 0},
      {-1, 0},          // kelvora draws no circle
      {kNaN, 0},
      {1073741824.0f, INT32_MAX},  // 2^31 saturates
      {1e10f, INT32_MAX},
      {kInf, INT32_MAX},
      {-kInf, 0},
  };
  for (const RadiusCase& c : cases) EXPECT_EQ(marker_radius(make_feature(0, 0, 0, c.scale)), c.radius) << c.scale;
}

}  // namespace
