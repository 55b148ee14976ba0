#include "volume/nifti_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

NiftiRecord& NiftiRecord::operator=(NiftiRecord&& other) noexcept {
  if (this != &other) {
    if (image_ != nullptr) nifti_image_free(image_);
    image_ = other.image_;
    other.image_ = nullptr;
  }
  return *this;
}

NiftiRecord::~NiftiRecord() {
  if (image_ != nullptr) nifti_image_free(image_);
}

NiftiRecord NiftiRecord::read_header(const char* path) { return NiftiRecord(nifti_image_read(path, 0)); }

bool read_voxel_block(nifti_image& image, void* block) {
  if (block == nullptr || image.iname == nullptr || image.nbyper <= 0 || image.nvox == 0 ||
      image.nvox > SIZE_MAX / static_cast<size_t>(image.nbyper)) {
    return false;
  }
  const size_t bytes = nifti_get_volsize(&image);
  const int compressed = nifti_is_gzfile(image.iname);
  znz_off_t offset = image.iname_offset;
  if (offset < 0) {
    // As the library reads it: the block ends the file, or starts it when the file is
    // shorter. A compressed stream has no end to count from without reading it all.
    if (compressed) return false;
    std::error_code error;
    const uintmax_t file_bytes = std::filesystem::file_size(image.iname, error);
    if (error) return false;
    offset = file_bytes > bytes ? static_cast<znz_off_t>(file_bytes - bytes) : 0;
  }

  znzFile file = znzopen(image.iname, "rb", compressed);
  if (znz_isnull(file)) return false;
  // nifti_read_buffer gives back the block's size only when the file or the decompressed
  // stream held all of it: a short read comes back as (size_t)-1 after a warning on
  // standard error, as does a stream that zlib stops decoding with an error. Its caller
  // nifti_image_load only asks whether the count is below the size, so it takes both for
  // success; equality is what tells.
  const bool whole = znzseek(file, offset, SEEK_SET) >= 0 &&
                     nifti_read_buffer(file, block, bytes, &image) == bytes;
  znzclose(file);
  return whole;
}

bool load_voxel_block(nifti_image& image) {
  if (image.data != nullptr || image.nbyper <= 0 || image.nvox == 0 ||
      image.nvox > SIZE_MAX / static_cast<size_t>(image.nbyper)) {
    return false;
  }
  void* block = std::malloc(nifti_get_volsize(&image));
  if (block == nullptr) return false;
  if (!read_voxel_block(image, block)) {
    std::free(block);
    return false;
  }
  image.data = block;
  return true;
}
