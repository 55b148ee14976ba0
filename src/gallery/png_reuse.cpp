#include "gallery/png_reuse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gallery/gallery_ids.h"
#include "image/png_text.h"

namespace {

// The signature, IHDR, the hash's tEXt chunk, IEND and an IDAT of the shortest zlib
// stream: no PNG of ours is smaller.
constexpr size_t kSmallestPng = 8 + 25 + (12 + sizeof kPgmHashKeyword + 16) + (12 + 8) + 12;

// Deflate never grows data by more than 5 bytes a 16 KiB block over storing it, and the
// filtered rows are one byte a row above the pixels; the rest is room for the chunks
// another tool may have added. Beyond this a file cannot be the picture's PNG as written.
size_t largest_png(const GreyPicture& picture) {
  const size_t rows = (static_cast<size_t>(picture.width) + 1) * static_cast<size_t>(picture.height);
  return rows + rows / 1024 + (64 << 10);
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

bool png_shows_picture(const char* png_path, const GreyPicture& picture, uint64_t picture_hash,
                       std::vector<uint8_t>* bytes) {
  // Not blocking: a FIFO left where the PNG goes must not hang the gallery.
  const int fd = ::open(png_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
            static_cast<size_t>(status.st_size) >= kSmallestPng &&
            static_cast<size_t>(status.st_size) <= largest_png(picture) &&
            read_all(fd, static_cast<size_t>(status.st_size), bytes);
  ::close(fd);
  if (!ok) return false;
  GreyPngFacts facts;
  if (!read_grey_png_facts(bytes->data(), bytes->size(), kPgmHashKeyword, &facts)) return false;
  return facts.width == picture.width && facts.height == picture.height && facts.has_text &&
         facts.text == hex_64(picture_hash);
}
