// What a gallery PNG records of the PGM it was made from, in its "kelvora-pgm" text: the
// PGM's hash, the CRC of the PNG's own pixel chunk, and, when it could be trusted, the
// PGM file's identity (size, modification and change times, inode). Making the gallery
// again, a PGM whose identity is the recorded one is not read at all; any other is read
// and hashed. The identity is recorded only when the PGM had settled before it was read
// (its change time before the clock read just before opening it), so a write that comes
// after the read always leaves another change time or another inode. Nothing here fails
// beyond a false result.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

struct PgmFileIdentity {
  bool known = false;   // the rest was taken from the file, unchanged across the read
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since the epoch
  int64_t changed_ns = 0;
  uint64_t inode = 0;
};

bool same_file_identity(const PgmFileIdentity& a, const PgmFileIdentity& b);

// The identity `status` describes (known).
PgmFileIdentity file_identity_of(const struct stat& status);

// The identity of the regular file `path` names now; not known for anything else.
PgmFileIdentity file_identity_at(const char* path);

// The coarse wall clock (the one file times are taken from), in nanoseconds since the epoch.
int64_t file_clock_now_ns();

// True when a file of `identity` had its last change before `clock_ns` (file_clock_now_ns
// read before the file was opened): by a tick where its file system keeps times to the
// microsecond or finer, by two seconds where it keeps them in whole milliseconds or coarser.
bool settled_before(const PgmFileIdentity& identity, int64_t clock_ns);

struct PgmRecord {
  uint64_t picture_hash = 0;  // fnv1a_64 of the PGM file's bytes
  uint32_t pixel_crc = 0;     // the CRC of the PNG's IDAT chunk
  PgmFileIdentity file;       // recorded when known
};

// "<hash, 16 hex> pixels=<crc, 8 hex>" and, with a known identity,
// " size=<n> modified=<s>.<ns> changed=<s>.<ns> inode=<n>".
std::string pgm_record_text(const PgmRecord& record);

// Reads pgm_record_text's form back; false for any other text.
bool parse_pgm_record(const std::string& text, PgmRecord* record);
