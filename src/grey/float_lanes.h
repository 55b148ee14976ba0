// Four-lane float and integer vectors (GCC and Clang vector types) and the few operations
// the eight-bit passes share. On a target without vector registers the compiler splits
// them into plain operations, so results never depend on the target. Nothing here fails.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace float_lanes {

typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

inline Floats4 load4(const float* values) {
  Floats4 v;
  std::memcpy(&v, values, sizeof v);
  return v;
}

inline void store4(float* values, Floats4 v) { std::memcpy(values, &v, sizeof v); }

inline Floats4 splat(float value) { return Floats4{value, value, value, value}; }

// Lane by lane `yes` where the mask is all ones, `no` where it is zero; by bits, so NaN
// payloads pass unchanged.
inline Floats4 select(Ints4 mask, Floats4 yes, Floats4 no) {
  Ints4 a, b;
  std::memcpy(&a, &yes, sizeof a);
  std::memcpy(&b, &no, sizeof b);
  const Ints4 chosen = (a & mask) | (b & ~mask);
  Floats4 out;
  std::memcpy(&out, &chosen, sizeof out);
  return out;
}

inline Ints4 select(Ints4 mask, Ints4 yes, Ints4 no) { return (yes & mask) | (no & ~mask); }

// Stores sixteen values of 0..255 as bytes.
inline void store_bytes16(Ints4 a, Ints4 b, Ints4 c, Ints4 d, uint8_t* out) {
#if defined(__SSE2__)
  // The values fit, so the saturating packs only narrow.
  const __m128i low = _mm_packs_epi32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
  const __m128i high = _mm_packs_epi32(reinterpret_cast<__m128i>(c), reinterpret_cast<__m128i>(d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
#else
  const Ints4 parts[4] = {a, b, c, d};
  for (int k = 0; k < 16; ++k) out[k] = static_cast<uint8_t>(parts[k / 4][k % 4]);
#endif
}

}  // namespace float_lanes
