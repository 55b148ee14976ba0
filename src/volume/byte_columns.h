// The x-major order of a block of bytes, for the x-major copy of a volume stored as UINT8:
// read from the stored bytes, a quarter of what the floats take; and the 16 x 16 byte tile
// turn that it, the float copy and the turned XY panel share. Nothing allocates or fails.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

// Turns the 16 x 16 bytes of t (register r holding line r) so that register c holds
// column c. Each round interleaves the bytes of registers i and i + 8, which turns the
// 8-bit (register, byte) address left by one bit; four rounds turn it whole.
inline void transpose_byte_tile(__m128i t[16]) {
  __m128i u[16];
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 8; ++i) {
      u[2 * i] = _mm_unpacklo_epi8(t[i], t[i + 8]);
      u[2 * i + 1] = _mm_unpackhi_epi8(t[i], t[i + 8]);
    }
    std::memcpy(t, u, sizeof u);
  }
}
#endif

// `source` holds `lines` lines of `cols` bytes. Writes columns [x_begin, x_end) to `target`,
// column x as its `lines` bytes: target[x * lines + k] = source[k * cols + x]. Parts of
// columns that do not overlap may be written on different threads at once.
void transpose_byte_columns(const uint8_t* source, int64_t lines, int64_t cols, int64_t x_begin,
                            int64_t x_end, uint8_t* target);
