#include "volume/byte_columns.h"

namespace {

void transpose_plain(const uint8_t* source, int64_t cols, int64_t k_begin, int64_t k_end,
                     int64_t lines, int64_t x_begin, int64_t x_end, uint8_t* target) {
  // Blocks of lines, so that the source lines of a block stay in the cache across columns.
  constexpr int64_t kBlockLines = 64;
  for (int64_t k0 = k_begin; k0 < k_end; k0 += kBlockLines) {
    const int64_t k_stop = k0 + kBlockLines < k_end ? k0 + kBlockLines : k_end;
    for (int64_t x = x_begin; x < x_end; ++x) {
      uint8_t* out = target + x * lines;
      for (int64_t k = k0; k < k_stop; ++k) out[k] = source[k * cols + x];
    }
  }
}

}  // namespace

void transpose_byte_columns(const uint8_t* source, int64_t lines, int64_t cols, int64_t x_begin,
                            int64_t x_end, uint8_t* target) {
  if (x_begin >= x_end || lines <= 0) return;
#if defined(__SSE2__)
  const int64_t full_lines = lines / 16 * 16;
  const int64_t full_end = x_begin + (x_end - x_begin) / 16 * 16;
  for (int64_t k0 = 0; k0 < full_lines; k0 += 16) {
    for (int64_t x0 = x_begin; x0 < full_end; x0 += 16) {
      __m128i t[16];
      for (int line = 0; line < 16; ++line) {
        t[line] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (k0 + line) * cols + x0));
      }
      transpose_byte_tile(t);
      for (int c = 0; c < 16; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + (x0 + c) * lines + k0), t[c]);
      }
    }
  }
  // What the tiles leave: the last lines of the tiled columns, and the last columns.
  transpose_plain(source, cols, full_lines, lines, lines, x_begin, full_end, target);
  transpose_plain(source, cols, 0, lines, lines, full_end, x_end, target);
#else
  transpose_plain(source, cols, 0, lines, lines, x_begin, x_end, target);
#endif
}
