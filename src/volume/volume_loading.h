// How the tool loads a volume beyond load_volume: the load with options (quiet, on
// several threads, UINT8 voxels kept as bytes) and the conversion of stored voxel values
// to floats that every load uses. Failures are load_volume's results; nothing is thrown.
#pragma once

#include <cstddef>

#include "kelvora/volume.h"
#include "volume/load_failure.h"
#include "volume/volume_header.h"

struct LoadOptions {
  // No message: a datatype outside the conversion table gives kLoadUnsupportedType before
  // the voxels are read, and nothing is printed. For loads made ahead of their turn.
  bool quiet = false;
  // Threads that first touch the new voxel array (floats, or the bytes kept), so that the
  // kernel clears its pages on several CPUs at once instead of one at a time as the read
  // reaches them, and that widen the stored values into floats.
  unsigned threads = 1;
  // Voxels stored as UINT8 stay bytes (Volume::bytes): a quarter of the memory, and no
  // widening. Only for callers that read Volume::bytes.
  bool keep_bytes = false;
  // Every frame of a 4-D image, as load_volume gives them; otherwise only the first is read
  // and held (all that is drawn).
  bool all_frames = false;
};

// load_volume with options; load_volume itself is the default options.
int load_volume_with(const char* path, Volume* volume, const LoadOptions& options);

// load_volume_with going on from a header already read (volume/volume_header.h), which
// it takes over: the header is not read again. An empty header is kLoadNoImage. On
// failure `why` (when given) says which step refused the image; for an empty header it
// is left to header_failure (volume/load_failure.h), which looks at the file.
int load_volume_from(ImageHeader header, Volume* volume, const LoadOptions& options,
                     LoadFailureDetail* why = nullptr);

// Converts `count` stored values of NIfTI datatype `datatype` at `stored` into floats
// at `out`, in index order. False (nothing written) for a datatype outside the table:
// 2, 4, 8, 16, 64, 256, 512, 768.
bool convert_voxels_to_float(const void* stored, int datatype, size_t count, float* out);

// Bytes of one stored value of a datatype in the conversion table, 0 for any other.
int datatype_size(int datatype);
