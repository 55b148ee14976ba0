#include "volume/array_pool.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = 4 * kHugePage;
// Kept from 1 MiB, so that the 7 MiB byte copies of 1 mm templates are kept too; a smaller
// fresh array costs little.
constexpr size_t kKeepFrom = size_t{1} << 20;
constexpr size_t kMaxKept = 4;

struct Kept {
  void* block;
  size_t bytes;
};

// Never destroyed: a load ahead may still give an array back while the process ends.
struct Pool {
  std::mutex mutex;
  Kept kept[kMaxKept];
  size_t count = 0;
};

Pool& pool() {
  static Pool* const the_pool = new Pool();
  return *the_pool;
}

// A huge-page block's usable size runs up to an alignment past the rounded request.
bool fits_closely(size_t have, size_t want) {
  return have >= want && have - want <= want / 16 + (want >= kHugeFrom ? 2 * kHugePage : 0);
}

// Moves every kept array to `out`; the caller holds the lock, and frees them after it.
size_t take_all(Pool& p, Kept* out) {
  const size_t taken = p.count;
  for (size_t i = 0; i < taken; ++i) out[i] = p.kept[i];
  p.count = 0;
  return taken;
}

void free_all(const Kept* arrays, size_t count) {
  for (size_t i = 0; i < count; ++i) std::free(arrays[i].block);
}

// The closest kept array that fits `bytes`, or null when none does; then all are freed.
void* take_kept(size_t bytes) {
  Pool& p = pool();
  Kept spare[kMaxKept];
  size_t spares = 0;
  void* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    size_t best = p.count;
    for (size_t i = 0; i < p.count; ++i) {
      if (!fits_closely(p.kept[i].bytes, bytes)) continue;
      if (best == p.count || p.kept[i].bytes < p.kept[best].bytes) best = i;
    }
    if (best < p.count) {
      taken = p.kept[best].block;
      p.kept[best] = p.kept[--p.count];
    } else {
      spares = take_all(p, spare);
    }
  }
  free_all(spare, spares);
  return taken;
}

}  // namespace

float* allocate_float_array(size_t count) {
  if (count > SIZE_MAX / sizeof(float)) return nullptr;
  const size_t bytes = (count == 0 ? 1 : count) * sizeof(float);
  if (bytes >= kKeepFrom) {
    if (void* kept = take_kept(bytes)) return static_cast<float*>(kept);
  }
#if defined(MADV_HUGEPAGE)
  if (bytes >= kHugeFrom && bytes <= SIZE_MAX - kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) {
      // Only advice: where the kernel has no huge pages to give, small pages serve.
      madvise(block, rounded, MADV_HUGEPAGE);
      return static_cast<float*>(block);
    }
  }
#endif
  return static_cast<float*>(std::malloc(bytes));
}

void release_float_array(void* block) {
  if (block == nullptr) return;
  const size_t bytes = malloc_usable_size(block);
  if (bytes < kKeepFrom) {
    std::free(block);
    return;
  }
  Pool& p = pool();
  void* dropped = block;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.count < kMaxKept) {
      p.kept[p.count++] = Kept{block, bytes};
      dropped = nullptr;
    } else {
      // Full: the smallest of the kept arrays and the new one makes way.
      size_t smallest = 0;
      for (size_t i = 1; i < p.count; ++i) {
        if (p.kept[i].bytes < p.kept[smallest].bytes) smallest = i;
      }
      if (p.kept[smallest].bytes < bytes) {
        dropped = p.kept[smallest].block;
        p.kept[smallest] = Kept{block, bytes};
      }
    }
  }
  std::free(dropped);
}

bool release_kept_arrays() {
  Pool& p = pool();
  Kept spare[kMaxKept];
  size_t spares = 0;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    spares = take_all(p, spare);
  }
  free_all(spare, spares);
  return spares > 0;
}
