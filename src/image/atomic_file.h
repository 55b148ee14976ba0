// AtomicFile: writes a file as an unnamed file of its directory (O_TMPFILE) and links it
// onto its name on commit, or, where the file system has no unnamed files, under a
// temporary name renamed into place; so a reader never sees half a file and a failed
// write leaves the old file (or none) behind. Opening first is also how the gallery
// learns early that an output directory is not writable. Failures return an errno value;
// nothing is printed. A temporary name, which a killed process may leave behind, is
// ".kelvora.<pid>.<n>.tmp"; an unnamed file is never left.
#pragma once

#include <cstddef>
#include <string>

struct AtomicFile {
  std::string path;       // the final name
  std::string temp_path;  // the name written to until commit; empty for an unnamed file
  int fd = -1;            // open descriptor of the file being written, -1 when none

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;  // abandons its own file first
  ~AtomicFile();  // abandon
};

// Creates the file for `path`, unnamed where it can be, else under a temporary name (mode
// 0666 less the umask). 0 or an errno value.
int atomic_open(AtomicFile* file, const std::string& path);
// The same, always under a temporary name.
int atomic_open_named(AtomicFile* file, const std::string& path);
// Writes all `size` bytes. 0 or an errno value (EIO when nothing is open).
int atomic_write(AtomicFile* file, const void* bytes, size_t size);
// Closes the file and gives it the final name, replacing what the name held. 0 or an
// errno value; on failure no temporary file is left.
int atomic_commit(AtomicFile* file);
// Closes and removes the file being written, if any.
void atomic_abandon(AtomicFile* file);

// atomic_open, atomic_write and atomic_commit in one.
int write_file_atomically(const std::string& path, const void* bytes, size_t size);
