/*
 * Turns a slice of a volume, held as runs of uint8, int8, uint16, int16 or float values, into
 * eight-bit grey bytes, and finds a slice's range or counts of one value in it. SliceRuns gives
 * the slice as `runs` runs of `length` values, `step` values apart, and each entry point switches
 * on its column type to a template over the stored type. Grey levels follow value_grey, the
 * one-value reference. The stretch mode goes through either the AVX2 passes or the vector blocks
 * here, and the blocks fall back to value_grey for lanes whose estimate is too close to a whole
 * number. Which of the two is used is kept in the process-wide g_avx2 flag that choose_grey_passes
 * sets.
 */
#include "grey/slice_grey.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "grey/float_lanes.h"
#include "grey/float_passes.h"
#include "grey/slice_grey_avx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace float_lanes;

// Sixteen stored values as floats; every value of the narrow types is a float exactly.
inline void load16(const float* values, Floats4 (&v)[4]) {
  for (int k = 0; k < 4; ++k) v[k] = load4(values + 4 * k);
}

#if defined(__SSE2__)
// Converts four int32 lanes to floats; the widened values are well below 2^24 in magnitude, so
// each conversion is exact.
inline Floats4 floats_of(__m128i whole) { return reinterpret_cast<Floats4>(_mm_cvtepi32_ps(whole)); }

// Widening by interleaving with zeros (unsigned) or with copies of the value shifted back
// arithmetically (signed).
inline void load16(const uint8_t* values, Floats4 (&v)[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
  v[0] = floats_of(_mm_unpacklo_epi16(low, zero));
  v[1] = floats_of(_mm_unpackhi_epi16(low, zero));
  v[2] = floats_of(_mm_unpacklo_epi16(high, zero));
  v[3] = floats_of(_mm_unpackhi_epi16(high, zero));
}

// Interleaving the bytes with themselves puts each byte in the high half of a 16-bit word, and
// shifting right arithmetically by 8 leaves it sign-extended; the same step with a shift of 16
// widens the words to 32 bits.
inline void load16(const int8_t* values, Floats4 (&v)[4]) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
  const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
  v[0] = floats_of(_mm_srai_epi32(_mm_unpacklo_epi16(low, low), 16));
  v[1] = floats_of(_mm_srai_epi32(_mm_unpackhi_epi16(low, low), 16));
  v[2] = floats_of(_mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16));
  v[3] = floats_of(_mm_srai_epi32(_mm_unpackhi_epi16(high, high), 16));
}

inline void load16(const uint16_t* values, Floats4 (&v)[4]) {
  const __m128i zero = _mm_setzero_si128();
  for (int h = 0; h < 2; ++h) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * h));
    v[2 * h] = floats_of(_mm_unpacklo_epi16(words, zero));
    v[2 * h + 1] = floats_of(_mm_unpackhi_epi16(words, zero));
  }
}

inline void load16(const int16_t* values, Floats4 (&v)[4]) {
  for (int h = 0; h < 2; ++h) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * h));
    v[2 * h] = floats_of(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));
    v[2 * h + 1] = floats_of(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16));
  }
}
#else
// Without SSE2 each of the sixteen values is converted one by one, with the same float results.
template <typename T>
inline void load16(const T* values, Floats4 (&v)[4]) {
  for (int k = 0; k < 16; ++k) v[k / 4][k % 4] = static_cast<float>(values[k]);
}
#endif

template <typename T>
inline float as_float(T value) {
  return static_cast<float>(value);
}

// The float estimate q = c * factor lies within 2^-15 of 255 * c / M (two roundings of at
// most 2^-24 relative each, q below 256), so its whole part is the level unless q lies that
// close to a whole number. Lanes within this margin are worked out the plain way.
constexpr float kNearWhole = 1.0f / 4096.0f;

// The mapping's scalars splatted across four lanes once per grey_runs call, so the blocks do not
// rebuild them.
struct Lanes {
  Floats4 low, scale, maximum, factor, white_value, zero, infinity, near_low, near_high;
};

Lanes lanes_of(const GreyMapping& m) {
  return Lanes{splat(m.low),     splat(m.scale), splat(m.maximum),
               splat(m.factor),  splat(255.0f),  splat(0.0f),
               splat(INFINITY),  splat(kNearWhole), splat(1.0f - kNearWhole)};
}

// The stretched value clamped into [0, M]: NaN and -infinity fail the first comparison and
// give 0, +infinity gives M (and is set to 255.0 where that differs).
inline Floats4 clamped_stretch(Floats4 v, const Lanes& l) {
  const Floats4 s = (v - l.low) * l.scale;
  const Floats4 above = s > l.zero ? s : l.zero;
  return above < l.maximum ? above : l.maximum;
}

// M == 255: the level is the whole part of the clamped value itself.
inline Ints4 plain_grey4(Floats4 v, const Lanes& l) {
  return __builtin_convertvector(clamped_stretch(v, l), Ints4);
}

// Estimates four levels as the whole part of the clamped stretch times factor, with +infinity
// taken as 255.0 first, and marks in `near` the lanes the estimate cannot settle.
inline Ints4 divided_grey4(Floats4 v, const Lanes& l, Ints4* near) {
  const Floats4 c = select(v == l.infinity, l.white_value, clamped_stretch(v, l));
  const Floats4 q = c * l.factor;
  // A lane is near when its fraction is under 1/4096, except when q is exactly 0, or over 1 -
  // 1/4096. For example q = 127.9999 has fraction 0.9999, above 0.99976, so it is marked, while q
  // = 3.5 is not.
  const Ints4 g = __builtin_convertvector(q, Ints4);
  const Floats4 fraction = q - __builtin_convertvector(g, Floats4);
  *near = ((fraction < l.near_low) & (q != l.zero)) | (fraction > l.near_high);
  return g;
}

template <typename T>
inline void block16(const T* values, const GreyMapping& m, const Lanes& l, bool plain, uint8_t* out) {
  Floats4 v[4];
  Ints4 g[4];
  load16(values, v);
  if (plain) {
    for (int k = 0; k < 4; ++k) g[k] = plain_grey4(v[k], l);
    store_bytes16(g[0], g[1], g[2], g[3], out);
    return;
  }
  Ints4 near[4];
  for (int k = 0; k < 4; ++k) g[k] = divided_grey4(v[k], l, &near[k]);
  store_bytes16(g[0], g[1], g[2], g[3], out);
  // The estimates are stored first; only marked lanes are then overwritten by value_grey of the
  // same float, so those bytes match the scalar path.
  const Ints4 any = near[0] | near[1] | near[2] | near[3];
  if ((any[0] | any[1] | any[2] | any[3]) == 0) return;
  for (int k = 0; k < 4; ++k) {
    for (int lane = 0; lane < 4; ++lane) {
      if (near[k][lane] != 0) out[4 * k + lane] = value_grey(v[k][lane], m);
    }
  }
}

template <typename T>
void stretch_run(const T* values, int64_t count, const GreyMapping& m, const Lanes& l,
                 uint8_t* out) {
  // With a maximum of exactly 255 the clamped stretch truncated is already the level, so no
  // estimate or fallback is needed.
  const bool plain = m.maximum == 255.0f;
  int64_t i = 0;
  for (; count - i >= 16; i += 16) block16(values + i, m, l, plain, out + i);
  if (i == count) return;
  // For count = 20 the first block covers 0..15 and this one 4..19; levels depend only on each
  // value, so 4..15 get the same bytes again.
  if (count >= 16) {
    // The last block ends with the run, going over some levels again to the same bytes.
    block16(values + count - 16, m, l, plain, out + count - 16);
    return;
  }
  // Runs shorter than sixteen values are done one value at a time.
  for (; i < count; ++i) out[i] = value_grey(as_float(values[i]), m);
}

// Set at static initialisation from what the processor offers; a relaxed atomic is enough because
// it is a lone flag read once per grey_runs call.
std::atomic<bool> g_avx2{avx2_grey_available()};

template <typename T>
void grey_runs(const T* first, const SliceRuns& slice, const GreyMapping& m, uint8_t* out,
               int64_t out_stride) {
  const Lanes l = lanes_of(m);
  const bool avx2 = g_avx2.load(std::memory_order_relaxed);
  // Runs that follow each other in the slice and in the output are one run.
  const bool packed = slice.step == slice.length && out_stride == slice.length;
  const int64_t runs = packed ? 1 : slice.runs;
  const int64_t length = packed ? slice.runs * slice.length : slice.length;
  for (int64_t r = 0; r < runs; ++r) {
    const T* values = first + r * slice.step;
    uint8_t* row = out + r * out_stride;
    switch (m.mode) {
      case GreyMode::kStretch:
        if (avx2) {
          stretch_grey_avx2(values, length, m, row);
        } else {
          stretch_run(values, length, m, l, row);
        }
        break;
      case GreyMode::kFlat:
        for (int64_t i = 0; i < length; ++i) row[i] = value_grey(as_float(values[i]), m);
        break;
      case GreyMode::kBlack:
        std::memset(row, 0, static_cast<size_t>(length));
        break;
    }
  }
}

// Smallest and largest of a run of a narrow integer type, sixteen bytes at a time.
template <typename T>
void integer_range(const T* values, int64_t count, T* low, T* high) {
  typedef T Lane16 __attribute__((vector_size(16)));
  constexpr int64_t kLanes = static_cast<int64_t>(16 / sizeof(T));
  // Needs count of at least 1, since values[0] seeds both extremes; the kLanes lanes (16 for
  // bytes, 8 for 16-bit types) start from the first whole block.
  T lo = values[0];
  T hi = values[0];
  int64_t i = 0;
  if (count >= kLanes) {
    Lane16 vlo, vhi;
    std::memcpy(&vlo, values, sizeof vlo);
    vhi = vlo;
    // Lane-wise minimum and maximum over the remaining whole blocks; the lanes are folded into lo
    // and hi below and the tail is done by value.
    for (i = kLanes; count - i >= kLanes; i += kLanes) {
      Lane16 v;
      std::memcpy(&v, values + i, sizeof v);
      vlo = v < vlo ? v : vlo;
      vhi = v > vhi ? v : vhi;
    }
    for (int64_t k = 0; k < kLanes; ++k) {
      if (vlo[k] < lo) lo = vlo[k];
      if (vhi[k] > hi) hi = vhi[k];
    }
  }
  for (; i < count; ++i) {
    if (values[i] < lo) lo = values[i];
    if (values[i] > hi) hi = values[i];
  }
  *low = lo;
  *high = hi;
}

template <typename T>
SliceRange integer_slice_range(const T* first, const SliceRuns& slice) {
  SliceRange range{false, 0.0f, 0.0f};
  if (slice.runs <= 0 || slice.length <= 0) return range;
  // Runs that follow each other without a gap are one run.
  const bool packed = slice.step == slice.length;
  const int64_t runs = packed ? 1 : slice.runs;
  const int64_t length = packed ? slice.runs * slice.length : slice.length;
  // Seeded from the first value, which every run's extremes are compared against; the integer
  // extremes become floats exactly.
  T lo = first[0];
  T hi = first[0];
  for (int64_t r = 0; r < runs; ++r) {
    T run_low, run_high;
    integer_range(first + r * slice.step, length, &run_low, &run_high);
    if (run_low < lo) lo = run_low;
    if (run_high > hi) hi = run_high;
  }
  return SliceRange{true, static_cast<float>(lo), static_cast<float>(hi)};
}

SliceRange float_slice_range(const float* first, const SliceRuns& slice) {
  FiniteRange range;
  const bool packed = slice.step == slice.length;
  if (packed) {
    // One add over all runs when they lie back to back, else one add per run.
    range.add(first, slice.runs * slice.length);
  } else {
    for (int64_t r = 0; r < slice.runs; ++r) range.add(first + r * slice.step, slice.length);
  }
  SliceRange result{false, 0.0f, 0.0f};
  result.found = range.result(&result.low, &result.high);
  return result;
}

template <typename T>
int64_t count_equal_in(const T* first, const SliceRuns& slice, float value, int64_t enough) {
  int64_t found = 0;
  // The limit is checked only before each run, so the count can pass `enough` by up to a whole
  // run. For example, with enough = 0 it stops after the first run holding any match. A NaN
  // `value` never compares equal and gives 0.
  for (int64_t r = 0; r < slice.runs && found <= enough; ++r) {
    const T* values = first + r * slice.step;
    for (int64_t i = 0; i < slice.length; ++i) found += as_float(values[i]) == value ? 1 : 0;
  }
  return found;
}

}  // namespace

// The value at `index` in run `run`, found `run * step + index` elements past `first` and widened
// to float; any type not listed is read as float.
float SliceRuns::value_at(int64_t run, int64_t index) const {
  const int64_t at = run * step + index;
  switch (type) {
    case ColumnType::kUint8:
      return static_cast<const uint8_t*>(first)[at];
    case ColumnType::kInt8:
      return static_cast<const int8_t*>(first)[at];
    case ColumnType::kUint16:
      return static_cast<const uint16_t*>(first)[at];
    case ColumnType::kInt16:
      return static_cast<const int16_t*>(first)[at];
    case ColumnType::kFloat:
    default:
      return static_cast<const float*>(first)[at];
  }
}

// An empty slice (no runs or no values per run) reports nothing found before any value is read.
SliceRange slice_range(const SliceRuns& slice) {
  if (slice.runs <= 0 || slice.length <= 0) return SliceRange{false, 0.0f, 0.0f};
  switch (slice.type) {
    case ColumnType::kUint8:
      return integer_slice_range(static_cast<const uint8_t*>(slice.first), slice);
    case ColumnType::kInt8:
      return integer_slice_range(static_cast<const int8_t*>(slice.first), slice);
    case ColumnType::kUint16:
      return integer_slice_range(static_cast<const uint16_t*>(slice.first), slice);
    case ColumnType::kInt16:
      return integer_slice_range(static_cast<const int16_t*>(slice.first), slice);
    case ColumnType::kFloat:
    default:
      return float_slice_range(static_cast<const float*>(slice.first), slice);
  }
}

// Counts values equal to `value` as floats, stopping early once more than `enough` are found.
int64_t count_equal(const SliceRuns& slice, float value, int64_t enough) {
  switch (slice.type) {
    case ColumnType::kUint8:
      return count_equal_in(static_cast<const uint8_t*>(slice.first), slice, value, enough);
    case ColumnType::kInt8:
      return count_equal_in(static_cast<const int8_t*>(slice.first), slice, value, enough);
    case ColumnType::kUint16:
      return count_equal_in(static_cast<const uint16_t*>(slice.first), slice, value, enough);
    case ColumnType::kInt16:
      return count_equal_in(static_cast<const int16_t*>(slice.first), slice, value, enough);
    case ColumnType::kFloat:
    default:
      return count_equal_in(static_cast<const float*>(slice.first), slice, value, enough);
  }
}

// Writes each run's levels to its own output row, `out_stride` bytes apart; a type outside the
// five cases writes nothing.
void slice_to_grey(const SliceRuns& slice, const GreyMapping& mapping, uint8_t* out,
                   int64_t out_stride) {
  switch (slice.type) {
    case ColumnType::kUint8:
      grey_runs(static_cast<const uint8_t*>(slice.first), slice, mapping, out, out_stride);
      break;
    case ColumnType::kInt8:
      grey_runs(static_cast<const int8_t*>(slice.first), slice, mapping, out, out_stride);
      break;
    case ColumnType::kUint16:
      grey_runs(static_cast<const uint16_t*>(slice.first), slice, mapping, out, out_stride);
      break;
    case ColumnType::kInt16:
      grey_runs(static_cast<const int16_t*>(slice.first), slice, mapping, out, out_stride);
      break;
    case ColumnType::kFloat:
      grey_runs(static_cast<const float*>(slice.first), slice, mapping, out, out_stride);
      break;
  }
}

// Flat mode makes every value 0 except +infinity, which gets `mapping.white`; black mode gives 0
// for all.
uint8_t value_grey(float v, const GreyMapping& mapping) {
  switch (mapping.mode) {
    case GreyMode::kBlack:
      return 0;
    case GreyMode::kFlat:
      return v == INFINITY ? mapping.white : 0;
    case GreyMode::kStretch:
      break;
  }
  if (v == INFINITY) return mapping.white;
  if (!std::isfinite(v)) return 0;
  const float difference = v - mapping.low;
  const float stretched = difference * mapping.scale;
  const float above = stretched > 0.0f ? stretched : 0.0f;
  // For example M = 100 and clamped = 50.5 give q = 50.5 * 255 / 100 = 128.775 and level 128.
  const float clamped = above < mapping.maximum ? above : mapping.maximum;
  // With M = 255 the quotient below is the clamped value itself.
  if (mapping.maximum == 255.0f) return static_cast<uint8_t>(static_cast<int32_t>(clamped));
  // The canvas conversion's own expression, its minimum being 0.
  const double q = (static_cast<double>(clamped) * 255.0) / static_cast<double>(mapping.maximum);
  return static_cast<uint8_t>(static_cast<int32_t>(q) & 0xFF);
}

void choose_grey_passes(GreyPasses passes) {
  // The AVX2 passes are switched on only when asked for and available; asking for any other pass
  // set switches them off.
  g_avx2.store(passes == GreyPasses::kAvx2 && avx2_grey_available(), std::memory_order_relaxed);
}
