#include "gallery/png_reuse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/run_deflate.h"

namespace {

// The signature, IHDR, a record's tEXt chunk, IEND and an IDAT of the shortest zlib
// stream: no PNG of ours is smaller.
constexpr size_t kSmallestPng = 8 + 25 + (12 + sizeof kPgmRecordKeyword + 16) + (12 + 8) + 12;

// A PGM's pixels are at most its size, and a row at least one pixel, so the filtered rows
// are at most twice that; the encoder's bound for them, and room for the chunks another
// tool may have added. Beyond this a file cannot be the PNG of that PGM as written.
uint64_t largest_png(uint64_t pgm_size) {
  return run_deflate_bound(static_cast<size_t>(2 * pgm_size)) + (64 << 10);
}

// Reads the whole of the open file `fd`, of `size` bytes, into `bytes`.
bool read_all(int fd, size_t size, std::vector<uint8_t>* bytes) {
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, bytes->data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

ExistingPng read_existing_png(const char* png_path, uint64_t pgm_size, std::vector<uint8_t>* bytes) {
  ExistingPng png;
  // Not blocking: a FIFO left where the PNG goes must not hang the gallery.
  const int fd = ::open(png_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return png;
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
            static_cast<uint64_t>(status.st_size) >= kSmallestPng &&
            static_cast<uint64_t>(status.st_size) <= largest_png(pgm_size) &&
            read_all(fd, static_cast<size_t>(status.st_size), bytes);
  ::close(fd);
  png.usable = ok && read_grey_png_facts(bytes->data(), bytes->size(), kPgmRecordKeyword, &png.facts) &&
               png.facts.pixel_chunks == 1 && png.facts.has_text && parse_pgm_record(png.facts.text, &png.record) &&
               png.record.pixel_crc == png.facts.pixel_crc;
  return png;
}

bool png_shows_file(const ExistingPng& png, const PgmFileIdentity& identity) {
  return png.usable && same_file_identity(png.record.file, identity);
}

bool png_shows_picture(const ExistingPng& png, const GreyPicture& picture, uint64_t picture_hash) {
  return png.usable && png.facts.width == picture.width && png.facts.height == picture.height &&
         png.record.picture_hash == picture_hash;
}
