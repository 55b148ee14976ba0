// Where the page marks a feature on kelvora's picture of it: the voxel kelvora cuts its
// three slices through and the radius of the circle it draws, taken from the integers
// kelvora makes the picture with (feature_position) and cut at the volume's edge as its
// slicing does (clamp_index), so that the page's marker sits on kelvora's circle whatever
// the numbers are (negative fractions, NaN, infinities, positions outside the volume).
// Nothing here fails.
#pragma once

#include <cstdint>

#include "kelvora/feature.h"
#include "volume/volume_geometry.h"

struct MarkerVoxel {
  int32_t voxel[3] = {0, 0, 0};  // x, y, z of the voxel the slices go through
  bool outside = false;          // some coordinate lay outside the volume and was cut at its edge
};

// The voxel of `feature` in a volume of `geometry`'s extents, which are positive (as for a
// picture that fits the geometry, picture_fits_geometry).
MarkerVoxel marker_voxel(const Feature& feature, const VolumeGeometry& geometry);

// The radius of kelvora's circle in voxels, trunc(2 * scale); 0 where kelvora draws none
// (a negative radius), so that the marker then keeps its least size.
int32_t marker_radius(const Feature& feature);
