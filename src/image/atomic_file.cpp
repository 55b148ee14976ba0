#include "image/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path(std::move(other.path)), temp_path(std::move(other.temp_path)), fd(other.fd) {
  other.fd = -1;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    atomic_abandon(this);
    path = std::move(other.path);
    temp_path = std::move(other.temp_path);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

AtomicFile::~AtomicFile() { atomic_abandon(this); }

namespace {

// A short name of its own beside `path`, so that a final name near the file-name limit
// still leaves room for the temporary one.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> serial{0};  // pictures are written on several threads
  char name[64];
  std::snprintf(name, sizeof name, ".kelvora.%ld.%u.tmp", static_cast<long>(getpid()), serial++);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// An unnamed file in the directory of `path` (O_TMPFILE), named only by the link that
// commits it: no name to take in the directory until then, and none left behind by a
// process killed before it. -1 where the file system or the kernel has none, or where
// /proc, through which the link is made, is not mounted.
int open_unnamed(const std::string& path) {
#if defined(O_TMPFILE)
  static const bool proc_mounted = access("/proc/self/fd", X_OK) == 0;
  if (!proc_mounted) return -1;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)path;
  return -1;
#endif
}

// Gives the unnamed file `fd` the name `name`; 0 or an errno value (EEXIST when taken).
int link_unnamed(int fd, const std::string& name) {
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Commits the unnamed file: linked straight onto its name when that is free, or else
// under a temporary name renamed over the old file, which a reader sees whole until then.
int commit_unnamed(AtomicFile* file) {
  int error = link_unnamed(file->fd, file->path);
  if (error == EEXIST) {
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
      const std::string temp = temporary_name(file->path);
      error = link_unnamed(file->fd, temp);
      if (error == 0) file->temp_path = temp;
    }
    if (error == 0 && rename(file->temp_path.c_str(), file->path.c_str()) != 0) error = errno;
  }
  if (close(file->fd) != 0 && error == 0) error = errno;
  file->fd = -1;
  return error;
}

}  // namespace

int atomic_open(AtomicFile* file, const std::string& path) {
  atomic_abandon(file);
  file->path = path;
  file->fd = open_unnamed(path);
  if (file->fd >= 0) return 0;
  return atomic_open_named(file, path);
}

int atomic_open_named(AtomicFile* file, const std::string& path) {
  atomic_abandon(file);
  file->path = path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = temporary_name(path);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file->temp_path = temp;
      file->fd = fd;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int atomic_write(AtomicFile* file, const void* bytes, size_t size) {
  if (file->fd < 0) return EIO;
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = write(file->fd, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

int atomic_commit(AtomicFile* file) {
  if (file->fd < 0) return EIO;
  if (file->temp_path.empty()) {
    const int error = commit_unnamed(file);
    if (error != 0 && !file->temp_path.empty()) unlink(file->temp_path.c_str());
    file->temp_path.clear();
    return error;
  }
  int error = close(file->fd) == 0 ? 0 : errno;
  file->fd = -1;
  if (error == 0 && rename(file->temp_path.c_str(), file->path.c_str()) != 0) error = errno;
  if (error != 0) unlink(file->temp_path.c_str());
  file->temp_path.clear();
  return error;
}

void atomic_abandon(AtomicFile* file) {
  if (file->fd < 0) return;
  close(file->fd);
  file->fd = -1;
  // An unnamed file has no name to remove: it goes with its descriptor.
  if (!file->temp_path.empty()) unlink(file->temp_path.c_str());
  file->temp_path.clear();
}

int write_file_atomically(const std::string& path, const void* bytes, size_t size) {
  AtomicFile file;
  int error = atomic_open(&file, path);
  if (error == 0) error = atomic_write(&file, bytes, size);
  if (error == 0) error = atomic_commit(&file);
  return error;
}
