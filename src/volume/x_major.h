// XMajorVolume: a copy of a volume's first frame in x-major order, voxel (x, y, z) at
// (x * depth + z) * rows + y, so that the cut at one column x (the ZY slice of a picture)
// is one contiguous run instead of one value per cache line of the volume. The voxels are
// held in the narrowest of uint8, int8, uint16, int16 and float that keeps every value
// exactly, so a volume of UINT8 data costs a quarter of its float array again. The copy is
// made in parts (ranges of columns) so that several threads can share the work. The only
// failure is memory, or a volume without voxels or of more than one channel, reported by result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvora/volume.h"

enum class ColumnType { kUint8, kInt8, kUint16, kInt16, kFloat };

// What decides the type: merged over any number of runs of voxels.
struct VoxelSummary {
  bool integral = true;  // every value a whole number in the 32-bit range and not -0.0
  float low = 0.0f;      // smallest value, when integral and any was added
  float high = 0.0f;     // largest value, likewise
  bool any = false;      // some value was added

  void add(const float* values, int64_t count);
  void merge(const VoxelSummary& other);
  // The narrowest type holding every value added exactly; kUint8 when none was added.
  ColumnType type() const;
};

// Bytes of one value of `type`.
size_t column_type_size(ColumnType type);

// The type of a summary of a few thousand voxels spread over the volume's first frame: a
// cheap guess, which XMajorVolume::fill confirms or refutes as it copies. kUint8 for a
// volume of bytes.
ColumnType guess_column_type(const Volume& volume);

class XMajorVolume {
 public:
  XMajorVolume() = default;
  XMajorVolume(const XMajorVolume&) = delete;
  XMajorVolume& operator=(const XMajorVolume&) = delete;
  ~XMajorVolume();

  // Takes the extents of `volume` and allocates the copy in `type`, uncleared. False (and
  // nothing held) for a volume without data, with channels other than 1 or no voxels, or
  // when the memory cannot be had.
  bool allocate(const Volume& volume, ColumnType type);
  // Copies columns [x_begin, x_end) of the volume given to allocate. Parts that do not
  // overlap may be filled on different threads at once. False when some value of the part
  // is not held exactly by the type: the copy is then unusable until it is allocated in
  // the type of a VoxelSummary of the whole frame and filled again. A volume of bytes
  // (Volume::bytes) is always exact in a kUint8 copy, and false in any other.
  bool fill(const Volume& volume, int32_t x_begin, int32_t x_end);
  void release();

  ColumnType type() const { return type_; }
  int32_t depth() const { return depth_; }
  int32_t rows() const { return rows_; }
  int32_t cols() const { return cols_; }
  uint64_t bytes() const;
  // The depth * rows values of column x, slice after slice (null before allocate).
  const void* column(int32_t x) const;

 private:
  ColumnType type_ = ColumnType::kFloat;
  int32_t depth_ = 0;
  int32_t rows_ = 0;
  int32_t cols_ = 0;
  uint8_t* data_ = nullptr;  // owned; from allocate_float_array, given back by release()
};
