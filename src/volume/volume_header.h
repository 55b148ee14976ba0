// An image's header, read without its voxels: what it tells of the work of loading the
// image, and the record a load goes on from, so that a run reads each header once. The
// one place that knows which names a load tries. Reports failure by result and prints
// nothing of its own (the NIfTI library may write its diagnostics to standard error).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NiftiRecord;

struct VolumeExtents {
  int64_t cols = 0;        // nx
  int64_t rows = 0;        // ny
  int64_t depth = 0;       // nz
  uint64_t voxels = 0;     // every voxel the file holds (all frames), as a load reads them
  bool compressed = false; // the voxels are gzip-compressed
  int datatype = 0;        // NIfTI datatype code of the stored values
};

// The names a load tries for `path`, in order: `path` itself, then, when it has a dot,
// the name with its last extension replaced by ".hdr" and by ".nii" (an ANALYZE pair
// named by its ".img", or a single file named with another extension).
std::vector<std::string> image_name_attempts(const std::string& path);

// One header as the library read it from one name, without voxels; empty when none could
// be read. Move-only; the record goes with it.
class ImageHeader {
 public:
  ImageHeader();
  ImageHeader(ImageHeader&&) noexcept;
  ImageHeader& operator=(ImageHeader&&) noexcept;
  ~ImageHeader();

  // Reads the header of `name`, handed to the library as it stands (a missing file makes
  // the library say so on standard error, as a load does).
  static ImageHeader read(const std::string& name);

  explicit operator bool() const;
  // The name the header was read from.
  const std::string& name() const { return name_; }
  VolumeExtents extents() const;
  // The extents as stored are all at least 1, as is the count of dimensions. The library
  // quietly reads a zero or negative one as 1, so that its record would give a picture
  // of an invented shape; only the stored header tells, and it is looked at once, here.
  bool extents_positive() const { return extents_positive_; }
  // The record of a header that reads true, for a load to take over
  // (volume/volume_loading.h) or a reader to look into; the library type stays inside
  // src/volume.
  NiftiRecord& record() { return *record_; }
  const NiftiRecord& record() const { return *record_; }

 private:
  std::string name_;
  std::unique_ptr<NiftiRecord> record_;  // null when empty
  bool extents_positive_ = false;
};

// The header of the first of image_name_attempts(path) that has one. A name with an
// extension that names no file is passed over without asking the library, so that
// nothing is printed for the names a load would try anyway. Empty when none has a header.
ImageHeader find_image_header(const std::string& path);

// The extents of find_image_header(path). False when no header can be read.
bool read_volume_extents(const char* path, VolumeExtents* extents);
