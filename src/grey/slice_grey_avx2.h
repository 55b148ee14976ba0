// The stretching grey pass of grey/slice_grey.h with 256-bit vectors, for processors with
// AVX2: eight values an instruction instead of four, the same bytes (every operation is
// the same IEEE operation, lane by lane, and near-whole lanes go the plain way). On other
// processors, and where the compiler cannot target AVX2, avx2_grey_available() is false
// and the functions must not be called. Nothing here allocates or fails.
#pragma once

#include <cstdint>

#include "grey/slice_grey.h"

// Whether this build and this processor can run the passes below.
bool avx2_grey_available();

// The grey levels of `count` values of a kStretch mapping into `out`.
void stretch_grey_avx2(const float* values, int64_t count, const GreyMapping& mapping, uint8_t* out);
void stretch_grey_avx2(const uint8_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out);
void stretch_grey_avx2(const int8_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out);
void stretch_grey_avx2(const uint16_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out);
void stretch_grey_avx2(const int16_t* values, int64_t count, const GreyMapping& mapping, uint8_t* out);
