// Volume: a voxel volume in floats (or, where the loader was asked to keep them, in the
// bytes of a UINT8 image), and its loading from a NIfTI-1 / ANALYZE file through the
// NIfTI-1 I/O library. load_volume reports failure by a negative result and then leaves
// the Volume exactly as it was; no NIfTI library type appears in this interface.
#pragma once

#include <cstddef>
#include <cstdint>

// spare1, spare2, frames, channels: kept for callers of the library, not relied on by the command-line tool.
struct Volume {
  int32_t depth;     // slices (third extent, nz); the slowest spatial axis
  int32_t rows;      // rows per slice (second extent, ny)
  int32_t cols;      // columns per row (first extent, nx); the fastest axis
  int32_t frames;    // fourth extent (nt) as the library reports it; not shown
  int32_t channels;  // interleaved values per voxel; 1 for every loaded image
  float* data;       // voxels: index (((t*depth + s)*rows + r)*cols + c)*channels + k; owned when loaded
  float* spare1;     // never filled; freed by release_volume when set
  float* spare2;     // never filled; freed by release_volume when set
  // Instead of data (null then), the voxels of a UINT8 image as stored, in the same order:
  // each float value is the byte's. load_volume never sets it (null); the tool's own
  // loader may keep a UINT8 image's bytes instead of floats. Owned when set.
  uint8_t* bytes;
};

enum LoadResult {
  kLoadOk = 1,
  kLoadNoImage = -1,          // the library returned no image record
  kLoadNoData = -2,           // a record without (usable) voxel data
  kLoadUnsupportedType = -3,  // a datatype outside the conversion table (message printed)
  kLoadOutOfMemory = -4,      // the float array could not be allocated
};

// Reads `path` (handed to the library unchanged) and converts every voxel to a float,
// ignoring the header's scaling. On success overwrites all fields of `volume` without
// freeing what they held and returns kLoadOk; otherwise returns a negative LoadResult.
// A file, or the decompressed stream of a ".gz", that ends before the last voxel is
// kLoadNoImage. Its int result is kept as the library interface gives it.
int load_volume(const char* path, Volume* volume);

// Frees data (or bytes), spare1 and spare2 when data or bytes is set; keeps the extents.
// Always 1, a result kept as the library interface gives it.
int release_volume(Volume* volume);

// Owns the arrays of one loaded Volume and releases them when it goes or is assigned
// another; move-only. Volume itself stays a plain record, because the one-slice views of
// image_as_volume must never free what they show.
class OwnedVolume {
 public:
  OwnedVolume() = default;
  OwnedVolume(const OwnedVolume&) = delete;
  OwnedVolume& operator=(const OwnedVolume&) = delete;
  OwnedVolume(OwnedVolume&& other) noexcept : volume_(other.volume_) { other.volume_ = Volume{}; }
  OwnedVolume& operator=(OwnedVolume&& other) noexcept {
    if (this != &other) {
      release_volume(&volume_);
      volume_ = other.volume_;
      other.volume_ = Volume{};
    }
    return *this;
  }
  ~OwnedVolume() { release_volume(&volume_); }

  const Volume& get() const { return volume_; }
  // Where load_volume puts a new image; the holder must be empty (released) first.
  Volume* target() { return &volume_; }
  bool holds_data() const { return volume_.data != nullptr || volume_.bytes != nullptr; }
  void release() { release_volume(&volume_); }

 private:
  Volume volume_{};
};
