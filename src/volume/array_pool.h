// The large arrays of loaded volumes (float arrays, x-major copies) and their reuse. A run
// over many images often gives each one arrays of the size the image before it had; the
// kernel clears every fresh page it hands out, which took up to two fifths of the CPU time
// of a run over the MRIcron templates. So an array given back is kept, four at most, for
// a later request it fits. A request that none fits frees kept arrays until, with the
// fresh one, the arrays hold no more memory than they once held at the same time; beyond
// what the volumes need, they hold only the rest of an array taken for a request of half
// its size or more. Null when memory cannot be had; nothing is thrown. Safe to call from
// several threads.
#pragma once

#include <cstddef>

// `count` floats (at least one): std::malloc, or for 8 MiB and more a block aligned to
// 2 MiB and advised (madvise MADV_HUGEPAGE) to be backed by huge pages: one page fault per
// 2 MiB instead of 512, and fewer TLB misses in the strided slice cuts. A kept array is
// taken instead when it holds the request and at most as much again (and a huge page or
// two); the smallest such one. Its contents are whatever it last held.
float* allocate_float_array(size_t count);

// Gives back an array of allocate_float_array, or any block of std::malloc; null is
// allowed. One of 1 MiB or more is kept for reuse, the others are freed at once.
void release_float_array(void* block);

// Frees every kept array, for a caller short of memory or about to take memory outside
// the pool, and forgets what the pool held at most; whether there was any.
bool release_kept_arrays();
