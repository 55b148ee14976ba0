// A zlib stream whose only repeats are runs of one byte (distance 1), each stretch of
// `block_bytes` input bytes in one block with its own Huffman codes: an experiment in
// how fast a deflater can be that, like zlib's Z_RLE, finds nothing but the runs of
// zeros and of equal steps that Up-filtered grey pictures are mostly made of. Bench-only;
// nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes rle_zlib_compress may write for `size` input bytes.
size_t rle_zlib_bound(size_t size, size_t block_bytes);

// Writes the zlib stream of `size` bytes at `in` to `out`, which holds rle_zlib_bound
// bytes, and gives its length. `block_bytes` 0 makes one block. `tokens` is working
// memory kept from call to call.
size_t rle_zlib_compress(const uint8_t* in, size_t size, size_t block_bytes, uint8_t* out,
                         std::vector<uint16_t>* tokens);
