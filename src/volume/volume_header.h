// What an image's header alone tells, read without its voxels: enough to estimate the
// work of loading it. Reports failure by result and prints nothing of its own (the NIfTI
// library may write its diagnostics to standard error).
#pragma once

#include <cstdint>

class NiftiRecord;

struct VolumeExtents {
  int64_t cols = 0;        // nx
  int64_t rows = 0;        // ny
  int64_t depth = 0;       // nz
  uint64_t voxels = 0;     // every voxel the file holds (all frames), as a load reads them
  bool compressed = false; // the voxels are gzip-compressed
};

// The extents of the image `path` names, or, as loading retries, of the name with its
// last extension replaced by ".hdr" and then ".nii". False when no header can be read.
bool read_volume_extents(const char* path, VolumeExtents* extents);

// The header record (no voxels) of the image `path` names, found with the same retries as
// read_volume_extents; empty when none can be read. For the other header readers of this
// folder; the library type stays inside src/volume.
NiftiRecord read_image_header(const char* path);
