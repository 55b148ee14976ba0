// The passes over one slice that compose a picture straight to eight bits: the range of a
// slice and its grey levels, each in one pass over the slice's values where they lie (the
// volume's rows, or a column of its x-major copy in a narrower type). The grey level of a
// voxel is the one the float canvas would have given it: stretched on its own slice to
// s = (float)((float)(v - low) * scale), then taken onto eight bits with the canvas
// maximum M as trunc((double)s * 255.0 / M). Which pictures may be composed this way,
// exact against the float composition, and when it falls back to that composition, is
// said once, in vis/grey_panels.h. Nothing here allocates or fails.
#pragma once

#include <cstdint>

#include "volume/x_major.h"

// The values of a slice: `runs` runs of `length` values, run r starting `step` values after
// run r - 1, in `type` (kFloat for the volume's own floats).
struct SliceRuns {
  ColumnType type;
  const void* first;
  int64_t runs;
  int64_t length;
  int64_t step;

  float value_at(int64_t run, int64_t index) const;
};

struct SliceRange {
  bool found;  // some value is finite
  float low;   // smallest finite value (the sign of a zero left open)
  float high;  // largest finite value (likewise)
};

SliceRange slice_range(const SliceRuns& slice);

// How many values equal `value`, counting no further than enough + 1.
int64_t count_equal(const SliceRuns& slice, float value, int64_t enough);

enum class GreyMode {
  kStretch,  // low < high: every value stretched
  kFlat,     // low == high: +infinity shows as `white`, everything else 0
  kBlack,    // no finite value: everything 0
};

struct GreyMapping {
  GreyMode mode;
  float low;      // the slice's smallest finite value
  float scale;    // (float)(255.0 / ((double)high - low))
  float maximum;  // M, the canvas maximum: 255 or more, and no stretched value that
                  // remains in the canvas is above it
  float factor;   // (float)(255.0 / M)
  uint8_t white;  // the grey level of 255.0 (the circle and +infinity)
};

// The grey levels of `slice` into `out`, run r at out + r * out_stride. Values stretched
// above M (only those a circle covers afterwards) give some level without harm.
void slice_to_grey(const SliceRuns& slice, const GreyMapping& mapping, uint8_t* out,
                   int64_t out_stride);

// The grey level of one value under `mapping`, computed the plain way.
uint8_t value_grey(float v, const GreyMapping& mapping);

// Which stretching pass slice_to_grey runs: the baseline's four-lane vectors, or eight
// lanes on a processor with AVX2 (grey/slice_grey_avx2.h). Both give the same bytes; the
// widest the processor has is used unless one is chosen here (the tests run each).
// Choosing kAvx2 where it is not available keeps the baseline. Not meant to change while
// pictures are composed on other threads.
enum class GreyPasses { kBaseline, kAvx2 };
void choose_grey_passes(GreyPasses passes);
