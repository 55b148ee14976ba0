#include "gallery/feature_marker.h"

#include <algorithm>

#include "feature/picture_name.h"
#include "feature/truncate.h"

namespace {

// Extents of a picture's volume fit 32 bits (the picture is wider than each); the cut
// saturates anyway, so no extent can wrap.
int32_t extent_of(int64_t extent) { return static_cast<int32_t>(std::min<int64_t>(extent, INT32_MAX)); }

}  // namespace

MarkerVoxel marker_voxel(const Feature& feature, const VolumeGeometry& geometry) {
  const FeaturePosition p = feature_position(feature);
  const int32_t truncated[3] = {p.xi, p.yi, p.zi};
  const int64_t extents[3] = {geometry.cols, geometry.rows, geometry.depth};
  MarkerVoxel marker;
  for (int a = 0; a < 3; ++a) {
    marker.voxel[a] = clamp_index(truncated[a], extent_of(extents[a]));
    marker.outside = marker.outside || marker.voxel[a] != truncated[a];
  }
  return marker;
}

int32_t marker_radius(const Feature& feature) { return std::max(0, feature_position(feature).radius); }
