#include "volume/gzip_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Owned memory from std::malloc, freed on every path.
class Buffer {
 public:
  explicit Buffer(size_t bytes) : data_(static_cast<unsigned char*>(std::malloc(bytes))) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data_); }
  unsigned char* get() const { return data_; }

 private:
  unsigned char* data_;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class Decompressor {
 public:
  Decompressor() : state_(libdeflate_alloc_decompressor()) {}
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() {
    if (state_ != nullptr) libdeflate_free_decompressor(state_);
  }
  libdeflate_decompressor* get() const { return state_; }

 private:
  libdeflate_decompressor* state_;
};

bool read_whole(int fd, unsigned char* out, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = read(fd, out + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

InflateResult inflate_voxel_block(const char* path, uint64_t offset, size_t bytes, void* block,
                                  size_t room) {
  const Descriptor file(open(path, O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return InflateResult::kNotTaken;
  }
  // A gzip member ends with the length of its data modulo 2^32; a member too short for
  // its 18 bytes of frame, or a stream longer than 4 GiB, is left to the library.
  const uint64_t compressed = static_cast<uint64_t>(status.st_size);
  // Deflate makes no stream much longer than what it holds (5 bytes a stored block of up to
  // 64 KiB, and the frame): a longer file cannot fit the room, and is not read into memory.
  const uint64_t longest = static_cast<uint64_t>(room) + room / 64 + 4096;
  if (compressed < 18 || compressed > longest || compressed > SIZE_MAX) return InflateResult::kNotTaken;
  const Buffer in(static_cast<size_t>(compressed));
  if (in.get() == nullptr || !read_whole(file.get(), in.get(), static_cast<size_t>(compressed))) {
    return InflateResult::kNotTaken;
  }
  uint32_t length_field;
  std::memcpy(&length_field, in.get() + compressed - 4, sizeof length_field);
  const uint64_t length = length_field;  // little-endian, as the format and this host
  if (offset > length || bytes > length - offset) return InflateResult::kNotTaken;

  // A stream longer than the room (bytes after the block) is read by the library, which
  // stops at the block's end: decompressing what a small file may claim to hold in memory
  // of its own could take gigabytes.
  if (length > room) return InflateResult::kNotTaken;
  unsigned char* const out = static_cast<unsigned char*>(block);
  const Decompressor decompressor;
  if (decompressor.get() == nullptr) return InflateResult::kNotTaken;
  size_t used = 0;
  size_t made = 0;
  const libdeflate_result result = libdeflate_gzip_decompress_ex(
      decompressor.get(), in.get(), static_cast<size_t>(compressed), out, static_cast<size_t>(length), &used, &made);
  if (result != LIBDEFLATE_SUCCESS || used != compressed || made != length) return InflateResult::kNotTaken;
  std::memmove(out, out + offset, bytes);
  return InflateResult::kRead;
}
