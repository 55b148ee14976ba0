#include "image/picture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Only a regular file (or no file) may be replaced by a rename: a device such as /dev/null
// or a symbolic link is written through instead, as fopen would.
bool replaceable(const char* file_name) {
  struct stat status;
  return lstat(file_name, &status) != 0 || S_ISREG(status.st_mode);
}

// The picture's bytes through a stream on a copy of `fd`, closed (and so flushed) here.
bool write_to_descriptor(const Image& picture, int fd) {
  const int copy = dup(fd);
  if (copy < 0) return false;
  FILE* stream = fdopen(copy, "wb");
  if (stream == nullptr) {
    close(copy);
    return false;
  }
  bool written = picture.write_pnm(stream, 1) == 1 && std::ferror(stream) == 0;
  if (std::fclose(stream) != 0) written = false;
  return written;
}

bool bytes_of(const Image& picture, std::string* bytes) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) return false;
  const bool written = picture.write_pnm(stream, 1) == 1;
  const bool closed = std::fclose(stream) == 0;
  if (written && closed) bytes->assign(buffer, size);
  std::free(buffer);
  return written && closed;
}

}  // namespace

bool stage_picture(const Image& picture, const char* file_name, PendingPicture* pending) {
  pending->staged = false;
  pending->in_place.clear();
  atomic_abandon(&pending->file);
  if (file_name == nullptr) return false;
  pending->name = file_name;
  if (!replaceable(file_name)) {
    if (!bytes_of(picture, &pending->in_place)) return false;
  } else if (atomic_open(&pending->file, pending->name) != 0 ||
             !write_to_descriptor(picture, pending->file.fd)) {
    atomic_abandon(&pending->file);
    return false;
  }
  pending->staged = true;
  return true;
}

bool commit_picture(PendingPicture* pending) {
  if (!pending->staged) return false;
  pending->staged = false;
  if (pending->file.fd >= 0) return atomic_commit(&pending->file) == 0;

  FILE* stream = std::fopen(pending->name.c_str(), "wb");
  if (stream == nullptr) return false;
  const size_t size = pending->in_place.size();
  bool written = std::fwrite(pending->in_place.data(), 1, size, stream) == size;
  if (std::fclose(stream) != 0) written = false;
  pending->in_place.clear();
  return written;
}
