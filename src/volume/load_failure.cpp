#include "volume/load_failure.h"

#include <fcntl.h>
#include <nifti1_io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int64_t kHeaderBytes = 348;

bool ends_with(const std::string& text, const char* tail) {
  const std::string end(tail);
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool has_extension(const std::string& file) {
  const size_t slash = file.rfind('/');
  return file.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

}  // namespace

LoadFailureDetail header_failure(const std::string& file) {
  LoadFailureDetail detail;
  std::string looked_at = file;
  struct stat status;
  if (stat(file.c_str(), &status) != 0) {
    detail.kind = LoadFailure::kNoFile;
    detail.error = errno;
    if (has_extension(file)) return detail;
    bool found = false;
    for (const char* extension : {".nii", ".hdr", ".nii.gz", ".hdr.gz"}) {
      if (stat((file + extension).c_str(), &status) == 0) {
        looked_at = file + extension;
        found = true;
        break;
      }
    }
    if (!found) return detail;
  }
  if (S_ISDIR(status.st_mode)) {
    detail.kind = LoadFailure::kDirectory;
    return detail;
  }
  if (!S_ISREG(status.st_mode)) {
    detail.kind = LoadFailure::kNotRegularFile;
    return detail;
  }
  // Not blocking, should the file be replaced by a FIFO meanwhile.
  const int fd = open(looked_at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    detail.kind = LoadFailure::kUnreadable;
    detail.error = errno;
    return detail;
  }
  close(fd);
  // An ".img" holds no header of its own: the library looks for it in the ".hdr".
  const bool data_file = ends_with(looked_at, ".img") || ends_with(looked_at, ".img.gz");
  if (!data_file && !ends_with(looked_at, ".gz") && status.st_size < kHeaderBytes) {
    detail.kind = LoadFailure::kShortHeader;
    detail.bytes = static_cast<int64_t>(status.st_size);
    return detail;
  }
  detail.kind = LoadFailure::kNoHeader;
  return detail;
}

const char* datatype_name(int datatype) { return nifti_datatype_string(datatype); }

void set_library_diagnostics(bool on) { nifti_set_debug_level(on ? 1 : 0); }
