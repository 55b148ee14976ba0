// Reading the voxel block of a gzip-compressed image in one pass with libdeflate, a few
// times faster than the library's stream through zlib. Only the plain case is taken: one
// whole gzip member that decompresses, with its checksum and length right, to at least the
// header and the block, and fits the memory given. Anything else (a cut or damaged stream,
// several members, bytes after the member or after the block) is left to the library's
// own reading, which refuses or reads it as it always has.
#pragma once

#include <cstddef>
#include <cstdint>

enum class InflateResult {
  kRead,      // the block's bytes, as stored, are at the front of `block`
  kNotTaken,  // nothing usable was read: the caller reads the block its own way
};

// Decompresses the file at `path` whole into `block` (`room` bytes) when the whole stream
// fits there, and moves its stored bytes [offset, offset + bytes) to the front.
InflateResult inflate_voxel_block(const char* path, uint64_t offset, size_t bytes, void* block,
                                  size_t room);
