// Copies of a slice's floats in a narrower type that holds each of them exactly (as the
// x-major copy of the volume has found for every voxel), so that the range and grey
// passes read a quarter or half of the bytes and the copy stays in the core's cache
// between them. Nothing here allocates or fails.
#pragma once

#include "grey/slice_grey.h"

// Whether `type` is narrower than float, so that a copy in it pays.
bool narrows(ColumnType type);

// Bytes a copy of `slice` in `type` takes.
int64_t narrow_bytes(const SliceRuns& slice, ColumnType type);

// Copies the float runs of `slice` into `out` (narrow_bytes of them) as consecutive values
// of `type`, and returns the runs of the copy. Every value must be held exactly by `type`.
SliceRuns narrow_slice(const SliceRuns& slice, ColumnType type, void* out);
