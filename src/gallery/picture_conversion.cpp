#include "gallery/picture_conversion.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include "gallery/gallery_ids.h"
#include "gallery/png_reuse.h"
#include "sys/thread_parts.h"
#include "image/atomic_file.h"

namespace {

void convert_jobs(std::vector<ConversionJob>* jobs, std::atomic<size_t>* next) {
  GreyPicture picture;
  PngBuffer png;
  for (size_t i = (*next)++; i < jobs->size(); i = (*next)++) {
    ConversionJob& job = (*jobs)[i];
    try {
      job.result = convert_pgm_to_png(job.pgm_path.c_str(), job.png_path.c_str(), &picture, &png);
    } catch (const std::bad_alloc&) {
      job.result.pgm_result = kPgmNoMemory;
    }
  }
}

}  // namespace

PictureConversion convert_pgm_to_png(const char* pgm_path, const char* png_path, GreyPicture* picture,
                                     PngBuffer* png) {
  PictureConversion result;
  result.pgm_result = read_pgm_file(pgm_path, picture);
  if (result.pgm_result != kPgmOk) return result;
  result.width = picture->width;
  result.height = picture->height;
  result.picture_hash = fnv1a_64(picture->storage, picture->file_size);
  // Each thread keeps its own buffer for the PNG already there, grown once to a PNG's size.
  thread_local std::vector<uint8_t> old_png;
  if (png_shows_picture(png_path, *picture, result.picture_hash, &old_png)) {
    result.png_reused = true;
    return result;
  }
  const std::string hash = hex_64(result.picture_hash);
  PngText text;
  text.keyword = kPgmHashKeyword;
  text.text = hash.c_str();
  const PngResult encoded = encode_grey_png(picture->pixels, picture->width, picture->height,
                                            static_cast<size_t>(picture->width), png, &text);
  if (encoded == kPngOk) {
    result.png_error = write_file_atomically(png_path, png->data, png->size);
  } else {
    result.png_error = encoded == kPngTooLarge ? EFBIG : ENOMEM;
  }
  return result;
}

PngWork count_png_work(const std::vector<ConversionJob>& jobs) {
  PngWork work;
  for (const ConversionJob& job : jobs) {
    if (job.result.pgm_result != kPgmOk) continue;
    if (job.result.png_reused) {
      ++work.reused;
    } else {
      ++work.encoded;
    }
  }
  return work;
}

void convert_pictures(std::vector<ConversionJob>* jobs, unsigned threads) {
  std::atomic<size_t> next{0};
  const size_t most = jobs->empty() ? 1 : jobs->size();
  run_parts(threads < most ? threads : static_cast<unsigned>(most), [&](unsigned) { convert_jobs(jobs, &next); });
}
