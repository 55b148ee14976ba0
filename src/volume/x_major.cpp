#include "volume/x_major.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "volume/array_pool.h"
#include "volume/byte_columns.h"

namespace {

// The extremes of the 32-bit range as floats: -2^31, and the largest float below 2^31.
constexpr float kIntLow = -2147483648.0f;
constexpr float kIntHigh = 2147483520.0f;

// A value is integral when it survives the round trip through int32 bit for bit: NaN,
// infinities, fractions, -0.0 and values beyond the range all come back different.
inline bool integral_value(float v) {
  if (!(v >= kIntLow && v <= kIntHigh)) return false;
  const float back = static_cast<float>(static_cast<int32_t>(v));
  return std::memcmp(&back, &v, sizeof v) == 0;
}

// Beyond these no integer type of the table can hold both extremes.
bool fits_some_integer_type(float low, float high) {
  return low >= -32768.0f && high <= 65535.0f && !(low < 0.0f && high > 32767.0f);
}

// Voxel (x, k) of the source, k = z * rows + y, goes to target[x * lines + k]. The work
// goes in blocks of lines by columns small enough that the block's source lines and its
// target lines all stay in the first-level cache, so every cache line of the volume is
// read from memory once.
constexpr int64_t kBlockLines = 64;
constexpr int64_t kBlockCols = 16;

// Value v in T, with out-of-range values and NaN clamped so that the conversion is
// defined; exact when the float of the result has v's bits.
template <typename T>
inline T to_type(float v) {
  constexpr float kLow = static_cast<float>(std::numeric_limits<T>::min());
  constexpr float kHigh = static_cast<float>(std::numeric_limits<T>::max());
  const float above = v > kLow ? v : kLow;
  return static_cast<T>(static_cast<int32_t>(above < kHigh ? above : kHigh));
}

template <typename T>
inline bool same_bits(T stored, float v) {
  const float back = static_cast<float>(stored);
  return std::memcmp(&back, &v, sizeof v) == 0;
}

// Lines [k_begin, k_end) of columns [x_begin, x_end), checked.
template <typename T>
bool transpose_checked(const float* source, int64_t lines, int64_t cols, int64_t k_begin,
                       int64_t k_end, int64_t x_begin, int64_t x_end, T* target) {
  bool exact = true;
  for (int64_t k0 = k_begin; k0 < k_end; k0 += kBlockLines) {
    const int64_t k_stop = k0 + kBlockLines < k_end ? k0 + kBlockLines : k_end;
    for (int64_t x0 = x_begin; x0 < x_end; x0 += kBlockCols) {
      const int64_t x_stop = x0 + kBlockCols < x_end ? x0 + kBlockCols : x_end;
      for (int64_t x = x0; x < x_stop; ++x) {
        T* out = target + x * lines;
        const float* in = source + x;
        for (int64_t k = k0; k < k_stop; ++k) {
          const float v = in[k * cols];
          const T stored = to_type<T>(v);
          exact = exact && same_bits(stored, v);
          out[k] = stored;
        }
      }
    }
  }
  return exact;
}

// Floats are moved as their bits, so that every NaN keeps its payload; nothing to check.
void transpose_bits(const float* source, int64_t lines, int64_t cols, int64_t x_begin,
                    int64_t x_end, uint32_t* target) {
  for (int64_t k0 = 0; k0 < lines; k0 += kBlockLines) {
    const int64_t k_end = k0 + kBlockLines < lines ? k0 + kBlockLines : lines;
    for (int64_t x0 = x_begin; x0 < x_end; x0 += kBlockCols) {
      const int64_t x_stop = x0 + kBlockCols < x_end ? x0 + kBlockCols : x_end;
      for (int64_t x = x0; x < x_stop; ++x) {
        uint32_t* out = target + x * lines;
        const float* in = source + x;
        for (int64_t k = k0; k < k_end; ++k) std::memcpy(&out[k], &in[k * cols], sizeof(float));
      }
    }
  }
}

#if defined(__SSE2__)
// Bytes in tiles of 16 lines by 16 columns through registers: each line's 16 floats are
// converted, checked and packed to 16 bytes, and the 16 x 16 bytes transposed so that each
// column's 16 lines are stored at once. kSigned chooses int8 over uint8.
template <bool kSigned>
bool transpose_bytes(const float* source, int64_t lines, int64_t cols, int64_t x_begin,
                     int64_t x_end, uint8_t* target) {
  typedef typename std::conditional<kSigned, int8_t, uint8_t>::type T;
  const int64_t full_lines = lines / 16 * 16;
  const int64_t full_end = x_begin + (x_end - x_begin) / 16 * 16;
  const __m128i offset = _mm_set1_epi32(kSigned ? 128 : 0);
  const __m128i outside = _mm_set1_epi32(~0xFF);
  __m128i same = _mm_set1_epi32(-1);
  __m128i beyond = _mm_setzero_si128();
  // A tile's sixteen lines are read a cache line at a time, 16 lines apart, which the
  // hardware prefetcher does not follow; the lines of the next row of tiles are announced
  // ahead instead, a share of them with every tile.
  const int64_t tiles = (full_end - x_begin) / 16;
  const int64_t lines_ahead = (16 * (x_end - x_begin) + 15) / 16;  // cache lines of a row of tiles
  const int64_t per_tile = tiles > 0 ? (lines_ahead + tiles - 1) / tiles : 0;
  for (int64_t k0 = 0; k0 < full_lines; k0 += 16) {
    const float* next = k0 + 16 < lines ? source + (k0 + 16) * cols + x_begin : nullptr;
    int64_t announced = 0;
    for (int64_t x0 = x_begin; x0 < full_end; x0 += 16) {
      for (int64_t n = 0; next != nullptr && n < per_tile && announced < lines_ahead; ++n, ++announced) {
        const int64_t line = announced * 16 / (x_end - x_begin);
        const int64_t column = announced * 16 % (x_end - x_begin);
        __builtin_prefetch(next + line * cols + column);
      }
      __m128i t[16];
      for (int line = 0; line < 16; ++line) {
        const float* p = source + (k0 + line) * cols + x0;
        __m128i whole[4];
        for (int q = 0; q < 4; ++q) {
          const __m128 v = _mm_loadu_ps(p + 4 * q);
          whole[q] = _mm_cvttps_epi32(v);
          same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(v),
                                                     _mm_castps_si128(_mm_cvtepi32_ps(whole[q]))));
          beyond = _mm_or_si128(beyond, _mm_and_si128(_mm_add_epi32(whole[q], offset), outside));
        }
        const __m128i low = _mm_packs_epi32(whole[0], whole[1]);
        const __m128i high = _mm_packs_epi32(whole[2], whole[3]);
        t[line] = kSigned ? _mm_packs_epi16(low, high) : _mm_packus_epi16(low, high);
      }
      transpose_byte_tile(t);
      for (int c = 0; c < 16; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + (x0 + c) * lines + k0), t[c]);
      }
    }
  }
  bool exact = _mm_movemask_epi8(same) == 0xFFFF &&
               _mm_movemask_epi8(_mm_cmpeq_epi32(beyond, _mm_setzero_si128())) == 0xFFFF;
  T* typed = reinterpret_cast<T*>(target);
  // What the tiles leave: the last lines of every column, and the last columns.
  if (full_lines < lines) {
    exact = transpose_checked(source, lines, cols, full_lines, lines, x_begin, full_end, typed) && exact;
  }
  if (full_end < x_end) {
    exact = transpose_checked(source, lines, cols, 0, lines, full_end, x_end, typed) && exact;
  }
  return exact;
}
#endif

template <typename T>
bool transpose_narrow(const float* source, int64_t lines, int64_t cols, int64_t x_begin,
                      int64_t x_end, uint8_t* target) {
  return transpose_checked(source, lines, cols, 0, lines, x_begin, x_end, reinterpret_cast<T*>(target));
}

}  // namespace

void VoxelSummary::add(const float* values, int64_t count) {
  if (!integral || count <= 0) return;
  float new_low = any ? low : values[0];
  float new_high = any ? high : values[0];
  int64_t i = 0;
#if defined(__SSE2__)
  // Sixteen values an iteration in four independent lanes of four, checked a block at a
  // time so that a volume of fractions is given up early. The conversion instruction is
  // defined for every input: NaN and values beyond the 32-bit range give 0x80000000,
  // which converts back to another value.
  constexpr int64_t kBlock = 4096;
  __m128 lows[4], highs[4];
  for (int k = 0; k < 4; ++k) {
    lows[k] = _mm_set1_ps(new_low);
    highs[k] = _mm_set1_ps(new_high);
  }
  const int64_t whole_end = count - count % 16;
  while (i < whole_end) {
    const int64_t block_end = whole_end - i > kBlock ? i + kBlock : whole_end;
    __m128i same = _mm_set1_epi32(-1);
    for (; i < block_end; i += 16) {
      for (int k = 0; k < 4; ++k) {
        const __m128 v = _mm_loadu_ps(values + i + 4 * k);
        const __m128 back = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_castps_si128(back)));
        lows[k] = _mm_min_ps(v, lows[k]);
        highs[k] = _mm_max_ps(v, highs[k]);
      }
    }
    if (_mm_movemask_epi8(same) != 0xFFFF) {
      integral = false;
      return;
    }
    // Every value so far is whole, so no NaN took part in the extremes.
    float block_low[4], block_high[4];
    _mm_storeu_ps(block_low, _mm_min_ps(_mm_min_ps(lows[0], lows[1]), _mm_min_ps(lows[2], lows[3])));
    _mm_storeu_ps(block_high, _mm_max_ps(_mm_max_ps(highs[0], highs[1]), _mm_max_ps(highs[2], highs[3])));
    for (int k = 0; k < 4; ++k) {
      if (block_low[k] < new_low) new_low = block_low[k];
      if (block_high[k] > new_high) new_high = block_high[k];
    }
    if (!fits_some_integer_type(new_low, new_high)) {
      integral = false;
      return;
    }
  }
#endif
  for (; i < count; ++i) {
    const float v = values[i];
    if (!integral_value(v)) {
      integral = false;
      return;
    }
    if (v < new_low) new_low = v;
    if (v > new_high) new_high = v;
  }
  if (!fits_some_integer_type(new_low, new_high)) {
    integral = false;
    return;
  }
  low = new_low;
  high = new_high;
  any = true;
}

void VoxelSummary::merge(const VoxelSummary& other) {
  integral = integral && other.integral;
  if (!other.any) return;
  if (!any || other.low < low) low = other.low;
  if (!any || other.high > high) high = other.high;
  any = true;
}

ColumnType VoxelSummary::type() const {
  if (!integral) return ColumnType::kFloat;
  if (!any) return ColumnType::kUint8;
  if (low >= 0.0f && high <= 255.0f) return ColumnType::kUint8;
  if (low >= -128.0f && high <= 127.0f) return ColumnType::kInt8;
  if (low >= 0.0f && high <= 65535.0f) return ColumnType::kUint16;
  if (low >= -32768.0f && high <= 32767.0f) return ColumnType::kInt16;
  return ColumnType::kFloat;
}

ColumnType guess_column_type(const Volume& volume) {
  if (volume.bytes != nullptr) return ColumnType::kUint8;
  if (volume.data == nullptr || volume.depth <= 0 || volume.rows <= 0 || volume.cols <= 0) {
    return ColumnType::kFloat;
  }
  const int64_t voxels = static_cast<int64_t>(volume.depth) * volume.rows * volume.cols;
  // Runs of 16 values (one cache line) at 256 places spread over the frame by the golden
  // ratio. Evenly spaced places fall on the same few columns of every slice whenever the
  // frame holds a whole number of spacings (half a slice of the inia19 templates: all of
  // them in the background), and then the guess is bytes for any volume.
  constexpr int64_t kPlaces = 256;
  constexpr int64_t kRun = 16;
  constexpr uint64_t kGoldenFraction = 0x9E3779B97F4A7C15u;  // 2^64 / golden ratio
  VoxelSummary summary;
  for (int64_t k = 0; k < kPlaces; ++k) {
    // The fraction part of k times the golden ratio, from its top 53 bits.
    const double fraction = static_cast<double>((kGoldenFraction * static_cast<uint64_t>(k)) >> 11) * 0x1p-53;
    const int64_t at = std::min(voxels - 1, static_cast<int64_t>(fraction * static_cast<double>(voxels)));
    summary.add(volume.data + at, at + kRun <= voxels ? kRun : voxels - at);
  }
  return summary.type();
}

size_t column_type_size(ColumnType type) {
  switch (type) {
    case ColumnType::kUint8:
    case ColumnType::kInt8:
      return 1;
    case ColumnType::kUint16:
    case ColumnType::kInt16:
      return 2;
    case ColumnType::kFloat:
    default:
      return 4;
  }
}

XMajorVolume::~XMajorVolume() { release(); }

void XMajorVolume::release() {
  release_float_array(data_);
  data_ = nullptr;
  depth_ = rows_ = cols_ = 0;
}

bool XMajorVolume::allocate(const Volume& volume, ColumnType type) {
  release();
  if ((volume.data == nullptr && volume.bytes == nullptr) || volume.channels != 1 || volume.depth <= 0 ||
      volume.rows <= 0 || volume.cols <= 0) {
    return false;
  }
  const uint64_t voxels = static_cast<uint64_t>(volume.depth) * static_cast<uint64_t>(volume.rows) *
                          static_cast<uint64_t>(volume.cols);
  const uint64_t bytes = voxels * column_type_size(type);
  if (bytes / column_type_size(type) != voxels || bytes > SIZE_MAX - 3) return false;
  float* memory = allocate_float_array(static_cast<size_t>((bytes + 3) / 4));
  if (memory == nullptr) return false;
  data_ = reinterpret_cast<uint8_t*>(memory);
  type_ = type;
  depth_ = volume.depth;
  rows_ = volume.rows;
  cols_ = volume.cols;
  return true;
}

bool XMajorVolume::fill(const Volume& volume, int32_t x_begin, int32_t x_end) {
  if (data_ == nullptr || x_begin < 0 || x_end > cols_ || x_begin >= x_end) return data_ != nullptr;
  const int64_t lines = static_cast<int64_t>(depth_) * rows_;
  if (volume.bytes != nullptr) {
    if (type_ != ColumnType::kUint8) return false;
    transpose_byte_columns(volume.bytes, lines, cols_, x_begin, x_end, data_);
    return true;
  }
  const float* source = volume.data;
  switch (type_) {
    case ColumnType::kUint8:
#if defined(__SSE2__)
      return transpose_bytes<false>(source, lines, cols_, x_begin, x_end, data_);
#else
      return transpose_narrow<uint8_t>(source, lines, cols_, x_begin, x_end, data_);
#endif
    case ColumnType::kInt8:
#if defined(__SSE2__)
      return transpose_bytes<true>(source, lines, cols_, x_begin, x_end, data_);
#else
      return transpose_narrow<int8_t>(source, lines, cols_, x_begin, x_end, data_);
#endif
    case ColumnType::kUint16:
      return transpose_narrow<uint16_t>(source, lines, cols_, x_begin, x_end, data_);
    case ColumnType::kInt16:
      return transpose_narrow<int16_t>(source, lines, cols_, x_begin, x_end, data_);
    case ColumnType::kFloat:
    default:
      transpose_bits(source, lines, cols_, x_begin, x_end, reinterpret_cast<uint32_t*>(data_));
      return true;
  }
}

uint64_t XMajorVolume::bytes() const {
  if (data_ == nullptr) return 0;
  return static_cast<uint64_t>(depth_) * static_cast<uint64_t>(rows_) *
         static_cast<uint64_t>(cols_) * column_type_size(type_);
}

const void* XMajorVolume::column(int32_t x) const {
  if (data_ == nullptr) return nullptr;
  return data_ + static_cast<size_t>(x) * static_cast<size_t>(depth_) *
                     static_cast<size_t>(rows_) * column_type_size(type_);
}
