// A zlib stream whose only repeats are runs of one byte: deflate blocks of literals and
// matches at distance 1, each block of kRunDeflateBlock input bytes with Huffman codes of
// its own. Up-filtered grey pictures are mostly runs (the black surround, equal steps of
// smooth grey), where this makes PNGs within a few percent of libdeflate's fastest level
// in two thirds of its time (bench/png_candidates.cpp). Works in the caller's memory;
// nothing fails once the memory is there.
#pragma once

#include <cstddef>
#include <cstdint>

// Input bytes per deflate block.
constexpr size_t kRunDeflateBlock = 64 << 10;

// Bytes run_deflate_zlib may write for `size` input bytes.
size_t run_deflate_bound(size_t size);

// Writes the zlib stream of the `size` bytes at `in` to `out`, which holds
// run_deflate_bound(size) bytes, and gives its length. `tokens` is working memory of
// kRunDeflateBlock entries.
size_t run_deflate_zlib(const uint8_t* in, size_t size, uint8_t* out, uint16_t* tokens);
