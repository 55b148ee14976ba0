#include "gallery/pgm_record.h"

#include <time.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMillisecond = 1000000;

// The system's time of a file: seconds and nanoseconds.
using FileTime = decltype(std::declval<struct stat>().st_mtim);

int64_t nanoseconds(const FileTime& time) {
  return static_cast<int64_t>(time.tv_sec) * kSecond + static_cast<int64_t>(time.tv_nsec);
}

// "<s>.<9 digits>", seconds not negative.
std::string time_text(int64_t ns) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRId64, ns / kSecond, ns % kSecond);
  return text;
}

// Reads `count` lower-case hex digits at `at`.
bool read_hex(const char*& at, int count, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++at) {
    const char c = *at;
    if (c >= '0' && c <= '9') {
      v = v << 4 | static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v << 4 | static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return false;
    }
  }
  *value = v;
  return true;
}

// Reads decimal digits at `at`, at most `most_digits`, without a leading zero unless the
// number is 0, and below 2^64.
bool read_decimal(const char*& at, uint64_t* value, int most_digits = 20) {
  uint64_t v = 0;
  int digits = 0;
  while (*at >= '0' && *at <= '9') {
    const uint64_t digit = static_cast<uint64_t>(*at++ - '0');
    if (++digits > most_digits || (digits == 2 && v == 0) || v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return digits > 0;
}

bool read_word(const char*& at, const char* word) {
  for (; *word != '\0'; ++word, ++at) {
    if (*at != *word) return false;
  }
  return true;
}

bool read_time(const char*& at, int64_t* ns) {
  uint64_t seconds = 0;
  const char* fraction = nullptr;
  if (!read_decimal(at, &seconds, 11) || *at != '.') return false;
  fraction = ++at;
  uint64_t part = 0;
  for (; at - fraction < 9; ++at) {
    if (*at < '0' || *at > '9') return false;
    part = part * 10 + static_cast<uint64_t>(*at - '0');
  }
  *ns = static_cast<int64_t>(seconds) * kSecond + static_cast<int64_t>(part);
  return true;
}

}  // namespace

bool same_file_identity(const PgmFileIdentity& a, const PgmFileIdentity& b) {
  return a.known && b.known && a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns &&
         a.inode == b.inode;
}

PgmFileIdentity file_identity_of(const struct stat& status) {
  PgmFileIdentity identity;
  identity.known = true;
  identity.size = static_cast<uint64_t>(status.st_size);
  identity.modified_ns = nanoseconds(status.st_mtim);
  identity.changed_ns = nanoseconds(status.st_ctim);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  return identity;
}

PgmFileIdentity file_identity_at(const char* path) {
  struct stat status;
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return PgmFileIdentity();
  return file_identity_of(status);
}

int64_t file_clock_now_ns() {
  FileTime now;
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return 0;
  return nanoseconds(now);
}

bool settled_before(const PgmFileIdentity& identity, int64_t clock_ns) {
  if (!identity.known || identity.changed_ns < 0 || identity.modified_ns < 0) return false;
  // Times kept in whole milliseconds or coarser (FAT's two seconds, exFAT's ten
  // milliseconds) say less: a write within the same step as the last one would keep the
  // time, so the file must be older than any such step.
  if (identity.changed_ns % kMillisecond == 0) return identity.changed_ns + 2 * kSecond <= clock_ns;
  return identity.changed_ns < clock_ns;
}

std::string pgm_record_text(const PgmRecord& record) {
  char text[64];
  std::snprintf(text, sizeof text, "%016" PRIx64 " pixels=%08" PRIx32, record.picture_hash, record.pixel_crc);
  std::string out = text;
  if (record.file.known) {
    out += " size=" + std::to_string(record.file.size) + " modified=" + time_text(record.file.modified_ns) +
           " changed=" + time_text(record.file.changed_ns) + " inode=" + std::to_string(record.file.inode);
  }
  return out;
}

bool parse_pgm_record(const std::string& text, PgmRecord* record) {
  PgmRecord read;
  const char* at = text.c_str();
  uint64_t crc = 0;
  if (!read_hex(at, 16, &read.picture_hash) || !read_word(at, " pixels=") || !read_hex(at, 8, &crc)) return false;
  read.pixel_crc = static_cast<uint32_t>(crc);
  if (*at != '\0') {
    PgmFileIdentity& file = read.file;
    if (!read_word(at, " size=") || !read_decimal(at, &file.size) || !read_word(at, " modified=") ||
        !read_time(at, &file.modified_ns) || !read_word(at, " changed=") || !read_time(at, &file.changed_ns) ||
        !read_word(at, " inode=") || !read_decimal(at, &file.inode) || *at != '\0') {
      return false;
    }
    file.known = true;
  }
  // A NUL inside the text would end it early above.
  if (static_cast<size_t>(at - text.c_str()) != text.size()) return false;
  *record = read;
  return true;
}
