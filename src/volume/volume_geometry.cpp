#include "volume/volume_geometry.h"

#include <cmath>

#include "volume/nifti_record.h"
#include "volume/volume_header.h"

namespace {

double millimetres_per_unit(int xyz_units) {
  switch (xyz_units) {
    case NIFTI_UNITS_METER: return 1000.0;
    case NIFTI_UNITS_MICRON: return 0.001;
    default: return 1.0;  // mm, or unknown: every common tool then reads millimetres
  }
}

char letter_toward(int code) {
  switch (code) {
    case NIFTI_L2R: return 'R';
    case NIFTI_R2L: return 'L';
    case NIFTI_P2A: return 'A';
    case NIFTI_A2P: return 'P';
    case NIFTI_I2S: return 'S';
    case NIFTI_S2I: return 'I';
    default: return '\0';
  }
}

bool finite_rows(const mat44& m) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!std::isfinite(m.m[r][c])) return false;
    }
  }
  return true;
}

}  // namespace

bool read_volume_geometry(const char* path, VolumeGeometry* geometry) {
  const ImageHeader header = find_image_header(path);
  return header && geometry_of_header(header, geometry);
}

bool geometry_of_header(const ImageHeader& header, VolumeGeometry* geometry) {
  if (!header) return false;
  const NiftiRecord& image = header.record();
  VolumeGeometry g;
  g.cols = image->nx;
  g.rows = image->ny;
  g.depth = image->nz;
  const double unit = millimetres_per_unit(image->xyz_units);
  const float sizes[3] = {image->dx, image->dy, image->dz};
  for (int a = 0; a < 3; ++a) {
    g.voxel_size[a] = std::fabs(static_cast<double>(sizes[a])) * unit;
  }

  const mat44* chosen = nullptr;
  if (image->sform_code > 0) {
    chosen = &image->sto_xyz;
    g.transform = WorldTransform::kSform;
  } else if (image->qform_code > 0) {
    chosen = &image->qto_xyz;
    g.transform = WorldTransform::kQform;
  }
  if (chosen != nullptr && !finite_rows(*chosen)) {
    chosen = nullptr;
    g.transform = WorldTransform::kNone;
  }
  if (chosen != nullptr) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) g.to_world[r][c] = static_cast<double>(chosen->m[r][c]) * unit;
    }
    int codes[3] = {0, 0, 0};
    nifti_mat44_to_orientation(*chosen, &codes[0], &codes[1], &codes[2]);
    for (int a = 0; a < 3; ++a) g.toward[a] = letter_toward(codes[a]);
  }
  *geometry = g;
  return true;
}
