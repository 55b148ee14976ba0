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
  // Each thread keeps its own buffers for the PNG already there and for a PNG with its
  // record, grown once to a PNG's size.
  thread_local std::vector<uint8_t> old_png;
  thread_local PngBuffer recorded;

  const PgmFileIdentity file_now = file_identity_at(pgm_path);
  ExistingPng existing;
  if (file_now.known) existing = read_existing_png(png_path, file_now.size, &old_png);
  if (png_shows_file(existing, file_now)) {
    result.pgm_result = kPgmOk;
    result.width = existing.facts.width;
    result.height = existing.facts.height;
    result.picture_hash = existing.record.picture_hash;
    result.png_reused = true;
    return result;
  }

  const int64_t clock_before_read = file_clock_now_ns();
  PgmFileIdentity file_read;
  result.pgm_result = read_pgm_file(pgm_path, picture, &file_read);
  if (result.pgm_result != kPgmOk) return result;
  result.pgm_read = true;
  result.width = picture->width;
  result.height = picture->height;
  result.picture_hash = fnv1a_64(picture->storage, picture->file_size);
  PgmRecord record;
  record.picture_hash = result.picture_hash;
  if (settled_before(file_read, clock_before_read)) record.file = file_read;

  if (png_shows_picture(existing, *picture, result.picture_hash)) {
    result.png_reused = true;
    // The PNG shows the picture; recording the file as it is now spares the next run
    // reading it. Should that fail, the PNG stays as it was, still right.
    if (record.file.known && !same_file_identity(existing.record.file, record.file)) {
      record.pixel_crc = existing.record.pixel_crc;
      if (put_png_text(old_png.data(), old_png.size(), kPgmRecordKeyword, pgm_record_text(record).c_str(),
                       &recorded) == kPngOk) {
        write_file_atomically(png_path, recorded.data, recorded.size);
      }
    }
    return result;
  }

  PngResult encoded = encode_grey_png(picture->pixels, picture->width, picture->height,
                                      static_cast<size_t>(picture->width), png);
  if (encoded == kPngOk) {
    record.pixel_crc = png->pixel_crc;
    encoded = put_png_text(png->data, png->size, kPgmRecordKeyword, pgm_record_text(record).c_str(), &recorded);
  }
  if (encoded == kPngOk) {
    result.png_error = write_file_atomically(png_path, recorded.data, recorded.size);
  } else {
    result.png_error = encoded == kPngTooLarge ? EFBIG : ENOMEM;
  }
  return result;
}

PngWork count_png_work(const std::vector<ConversionJob>& jobs) {
  PngWork work;
  for (const ConversionJob& job : jobs) {
    if (job.result.pgm_result != kPgmOk) continue;
    if (job.result.pgm_read) ++work.pictures_read;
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
