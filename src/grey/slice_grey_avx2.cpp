#include "grey/slice_grey_avx2.h"

#include <cmath>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KELVORA_GREY_AVX2 1
#include <immintrin.h>
#else
#define KELVORA_GREY_AVX2 0
#endif

#if KELVORA_GREY_AVX2

// Everything below is compiled for AVX2, whatever the target of the rest of the program;
// it only runs once avx2_grey_available() has said the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// As in slice_grey.cpp: q = c * factor lies within 2^-15 of 255 * c / M, so lanes this
// close to a whole number are worked out the plain way.
constexpr float kNearWhole = 1.0f / 4096.0f;
constexpr int64_t kBlock = 32;

struct Lanes {
  __m256 low, scale, maximum, factor, white, zero, infinity, near_low, near_high;
};

inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
inline __m256 load8(const uint8_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m256 load8(const int8_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m256 load8(const uint16_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline __m256 load8(const int16_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// (s > 0 ? s : 0) and (above < M ? above : M): the maximum and minimum instructions return
// their second operand for NaN and for equal values, which is what those expressions give.
inline __m256 clamped_stretch(__m256 v, const Lanes& l) {
  const __m256 s = _mm256_mul_ps(_mm256_sub_ps(v, l.low), l.scale);
  return _mm256_min_ps(_mm256_max_ps(s, l.zero), l.maximum);
}

inline __m256i divided_grey8(__m256 v, const Lanes& l, int* near) {
  const __m256 infinite = _mm256_cmp_ps(v, l.infinity, _CMP_EQ_OQ);
  const __m256 c = _mm256_blendv_ps(clamped_stretch(v, l), l.white, infinite);
  const __m256 q = _mm256_mul_ps(c, l.factor);
  const __m256i g = _mm256_cvttps_epi32(q);
  const __m256 fraction = _mm256_sub_ps(q, _mm256_cvtepi32_ps(g));
  const __m256 low = _mm256_and_ps(_mm256_cmp_ps(fraction, l.near_low, _CMP_LT_OS),
                                   _mm256_cmp_ps(q, l.zero, _CMP_NEQ_UQ));
  const __m256 high = _mm256_cmp_ps(fraction, l.near_high, _CMP_GT_OS);
  *near = _mm256_movemask_ps(_mm256_or_ps(low, high));
  return g;
}

// Thirty-two levels of 0..255 as bytes in order: the packs work within 128-bit halves,
// and the final permutation puts the halves' pieces back in sequence.
inline void store_bytes32(__m256i a, __m256i b, __m256i c, __m256i d, uint8_t* out) {
  const __m256i words = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(words, order));
}

template <typename T>
inline void block32(const T* values, const GreyMapping& m, const Lanes& l, bool plain, uint8_t* out) {
  __m256i g[4];
  int near[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m256 v = load8(values + 8 * k);
    g[k] = plain ? _mm256_cvttps_epi32(clamped_stretch(v, l)) : divided_grey8(v, l, &near[k]);
  }
  store_bytes32(g[0], g[1], g[2], g[3], out);
  if ((near[0] | near[1] | near[2] | near[3]) == 0) return;
  for (int k = 0; k < 4; ++k) {
    for (int lane = 0; lane < 8; ++lane) {
      if ((near[k] >> lane) & 1) {
        out[8 * k + lane] = value_grey(static_cast<float>(values[8 * k + lane]), m);
      }
    }
  }
}

template <typename T>
void stretch_run(const T* values, int64_t count, const GreyMapping& m, uint8_t* out) {
  const Lanes l = {_mm256_set1_ps(m.low),      _mm256_set1_ps(m.scale),
                   _mm256_set1_ps(m.maximum),  _mm256_set1_ps(m.factor),
                   _mm256_set1_ps(255.0f),     _mm256_setzero_ps(),
                   _mm256_set1_ps(INFINITY),   _mm256_set1_ps(kNearWhole),
                   _mm256_set1_ps(1.0f - kNearWhole)};
  const bool plain = m.maximum == 255.0f;
  int64_t i = 0;
  for (; count - i >= kBlock; i += kBlock) block32(values + i, m, l, plain, out + i);
  if (i == count) return;
  if (count >= kBlock) {
    // The last block ends with the run, going over some levels again to the same bytes.
    block32(values + count - kBlock, m, l, plain, out + count - kBlock);
    return;
  }
  for (; i < count; ++i) out[i] = value_grey(static_cast<float>(values[i]), m);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool avx2_grey_available() {
  // Asked from static initialisers too, so the processor is looked at here first.
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}

void stretch_grey_avx2(const float* values, int64_t count, const GreyMapping& mapping, uint8_t* out) {
  stretch_run(values, count, mapping, out);
}
void stretch_grey_avx2(const uint8_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out) {
  stretch_run(values, count, mapping, out);
}
void stretch_grey_avx2(const int8_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out) {
  stretch_run(values, count, mapping, out);
}
void stretch_grey_avx2(const uint16_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out) {
  stretch_run(values, count, mapping, out);
}
void stretch_grey_avx2(const int16_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out) {
  stretch_run(values, count, mapping, out);
}

#else

bool avx2_grey_available() { return false; }

void stretch_grey_avx2(const float*, int64_t, const GreyMapping&, uint8_t*) {}
void stretch_grey_avx2(const uint8_t*, int64_t, const GreyMapping&, uint8_t*) {}
void stretch_grey_avx2(const int8_t*, int64_t, const GreyMapping&, uint8_t*) {}
void stretch_grey_avx2(const uint16_t*, int64_t, const GreyMapping&, uint8_t*) {}
void stretch_grey_avx2(const int16_t*, int64_t, const GreyMapping&, uint8_t*) {}

#endif
