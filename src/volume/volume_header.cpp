#include "volume/volume_header.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "volume/nifti_record.h"

namespace {

// The library quietly reads a zero or negative spatial extent, or a dimension count of 0,
// as 1, so a header claiming no rows would show a picture of an invented shape. Only the
// header as stored tells; a text image has none of its own and is taken as read.
bool stored_extents_positive(const nifti_image& image) {
  if (image.fname == nullptr || image.nifti_type == NIFTI_FTYPE_ASCII) return true;
  int swapped = 0;
  nifti_1_header* header = nifti_read_header(image.fname, &swapped, 0);
  if (header == nullptr) return true;
  bool positive = header->dim[0] >= 1;
  for (int i = 1; i <= 3 && i <= header->dim[0]; ++i) positive = positive && header->dim[i] >= 1;
  std::free(header);
  return positive;
}

}  // namespace

std::vector<std::string> image_name_attempts(const std::string& path) {
  std::vector<std::string> names{path};
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return names;
  names.push_back(path.substr(0, dot) + ".hdr");
  names.push_back(path.substr(0, dot) + ".nii");
  return names;
}

ImageHeader::ImageHeader() = default;
ImageHeader::ImageHeader(ImageHeader&&) noexcept = default;
ImageHeader& ImageHeader::operator=(ImageHeader&&) noexcept = default;
ImageHeader::~ImageHeader() = default;

ImageHeader ImageHeader::read(const std::string& name) {
  ImageHeader header;
  header.name_ = name;
  NiftiRecord record = NiftiRecord::read_header(name.c_str());
  if (!record) return header;
  header.extents_positive_ = stored_extents_positive(*record);
  header.record_ = std::make_unique<NiftiRecord>(std::move(record));
  return header;
}

ImageHeader::operator bool() const { return record_ != nullptr && static_cast<bool>(*record_); }

VolumeExtents ImageHeader::extents() const {
  VolumeExtents extents;
  if (!*this) return extents;
  const NiftiRecord& image = *record_;
  extents.cols = image->nx;
  extents.rows = image->ny;
  extents.depth = image->nz;
  extents.voxels = static_cast<uint64_t>(image->nvox);
  extents.compressed = image->iname != nullptr && nifti_is_gzfile(image->iname);
  extents.datatype = image->datatype;
  return extents;
}

ImageHeader find_image_header(const std::string& path) {
  for (const std::string& name : image_name_attempts(path)) {
    // A name without an extension is handed over all the same: the library looks for it
    // with extensions of its own.
    const size_t slash = name.rfind('/');
    const bool has_extension = name.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
    struct stat status;
    if (has_extension && stat(name.c_str(), &status) != 0) continue;
    ImageHeader header = ImageHeader::read(name);
    if (header) return header;
  }
  return ImageHeader();
}

bool read_volume_extents(const char* path, VolumeExtents* extents) {
  const ImageHeader header = find_image_header(path);
  if (!header) return false;
  *extents = header.extents();
  return true;
}
