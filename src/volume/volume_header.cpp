#include "volume/volume_header.h"

#include <sys/stat.h>

#include <string>

#include "volume/nifti_record.h"

namespace {

NiftiRecord read_one(const std::string& name) {
  // A missing file is not handed to the library, which would say so on standard error;
  // a name without an extension is, since the library looks for it with its own.
  const size_t slash = name.rfind('/');
  const bool has_extension = name.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
  struct stat status;
  if (has_extension && stat(name.c_str(), &status) != 0) return NiftiRecord();
  return NiftiRecord::read_header(name.c_str());
}

}  // namespace

NiftiRecord read_image_header(const char* path) {
  const std::string name = path;
  NiftiRecord image = read_one(name);
  if (image) return image;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return image;
  image = read_one(name.substr(0, dot) + ".hdr");
  if (image) return image;
  return read_one(name.substr(0, dot) + ".nii");
}

bool read_volume_extents(const char* path, VolumeExtents* extents) {
  const NiftiRecord image = read_image_header(path);
  if (!image) return false;
  extents->cols = image->nx;
  extents->rows = image->ny;
  extents->depth = image->nz;
  extents->voxels = static_cast<uint64_t>(image->nvox);
  extents->compressed = image->iname != nullptr && nifti_is_gzfile(image->iname);
  return true;
}
