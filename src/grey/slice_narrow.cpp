#include "grey/slice_narrow.h"

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

template <typename T>
void narrow_run(const float* in, int64_t count, T* out) {
  for (int64_t i = 0; i < count; ++i) out[i] = static_cast<T>(static_cast<int32_t>(in[i]));
}

#if defined(__SSE2__)
// Sixteen floats at a time through the saturating packs, which only narrow here.
template <bool kSigned>
void narrow_run_bytes(const float* in, int64_t count, uint8_t* out) {
  const int64_t blocks = count / 16 * 16;
  for (int64_t i = 0; i < blocks; i += 16) {
    const __m128i a = _mm_cvttps_epi32(_mm_loadu_ps(in + i));
    const __m128i b = _mm_cvttps_epi32(_mm_loadu_ps(in + i + 4));
    const __m128i c = _mm_cvttps_epi32(_mm_loadu_ps(in + i + 8));
    const __m128i d = _mm_cvttps_epi32(_mm_loadu_ps(in + i + 12));
    const __m128i low = _mm_packs_epi32(a, b);
    const __m128i high = _mm_packs_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     kSigned ? _mm_packs_epi16(low, high) : _mm_packus_epi16(low, high));
  }
  if (kSigned) {
    narrow_run(in + blocks, count - blocks, reinterpret_cast<int8_t*>(out + blocks));
  } else {
    narrow_run(in + blocks, count - blocks, out + blocks);
  }
}
#endif

template <typename T>
void narrow_runs(const SliceRuns& slice, T* out) {
  const float* first = static_cast<const float*>(slice.first);
  for (int64_t r = 0; r < slice.runs; ++r) {
    const float* in = first + r * slice.step;
    T* run_out = out + r * slice.length;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1) {
      narrow_run_bytes<std::is_signed<T>::value>(in, slice.length, reinterpret_cast<uint8_t*>(run_out));
      continue;
    }
#endif
    narrow_run(in, slice.length, run_out);
  }
}

}  // namespace

bool narrows(ColumnType type) { return column_type_size(type) < sizeof(float); }

int64_t narrow_bytes(const SliceRuns& slice, ColumnType type) {
  return slice.runs * slice.length * static_cast<int64_t>(column_type_size(type));
}

SliceRuns narrow_slice(const SliceRuns& slice, ColumnType type, void* out) {
  switch (type) {
    case ColumnType::kUint8:
      narrow_runs(slice, static_cast<uint8_t*>(out));
      break;
    case ColumnType::kInt8:
      narrow_runs(slice, static_cast<int8_t*>(out));
      break;
    case ColumnType::kUint16:
      narrow_runs(slice, static_cast<uint16_t*>(out));
      break;
    case ColumnType::kInt16:
      narrow_runs(slice, static_cast<int16_t*>(out));
      break;
    case ColumnType::kFloat:
    default:
      return slice;
  }
  return SliceRuns{type, out, slice.runs, slice.length, slice.length};
}
