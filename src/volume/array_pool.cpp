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
  size_t kept_bytes = 0;
  size_t given_bytes = 0;  // arrays of kKeepFrom and more handed out, not yet given back
  size_t high_water = 0;   // the most bytes given out and kept at once
};

Pool& pool() {
  static Pool* const the_pool = new Pool();
  return *the_pool;
}

// Up to twice the request, and a huge page or two of rounding, serves it: a volume a little
// or a lot smaller than the one before takes its array, instead of the kernel clearing
// fresh pages while the larger array waits unused.
bool fits(size_t have, size_t want) { return have >= want && have - want <= want + 2 * kHugePage; }

// Removes kept array `i`; the caller holds the lock.
Kept take_out(Pool& p, size_t i) {
  const Kept taken = p.kept[i];
  p.kept[i] = p.kept[--p.count];
  p.kept_bytes -= taken.bytes;
  return taken;
}

// The smallest kept array that fits `bytes`, or null when none does.
void* take_kept(Pool& p, size_t bytes) {
  size_t best = p.count;
  for (size_t i = 0; i < p.count; ++i) {
    if (!fits(p.kept[i].bytes, bytes)) continue;
    if (best == p.count || p.kept[i].bytes < p.kept[best].bytes) best = i;
  }
  if (best == p.count) return nullptr;
  const Kept taken = take_out(p, best);
  p.given_bytes += taken.bytes;
  return taken.block;
}

// Frees kept arrays, the largest first, until `bytes` more would not take the memory held
// past its high-water mark: the pool never holds more than the run has already needed at
// once. Moves them to `out` for the caller to free after the lock.
size_t make_room(Pool& p, size_t bytes, Kept* out) {
  size_t freed = 0;
  while (p.count > 0 && p.given_bytes + p.kept_bytes + bytes > p.high_water) {
    size_t largest = 0;
    for (size_t i = 1; i < p.count; ++i) {
      if (p.kept[i].bytes > p.kept[largest].bytes) largest = i;
    }
    out[freed++] = take_out(p, largest);
  }
  return freed;
}

void free_all(const Kept* arrays, size_t count) {
  for (size_t i = 0; i < count; ++i) std::free(arrays[i].block);
}

void* fresh_block(size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (bytes >= kHugeFrom && bytes <= SIZE_MAX - kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) {
      // Only advice: where the kernel has no huge pages to give, small pages serve.
      madvise(block, rounded, MADV_HUGEPAGE);
      return block;
    }
  }
#endif
  return std::malloc(bytes);
}

}  // namespace

float* allocate_float_array(size_t count) {
  if (count > SIZE_MAX / sizeof(float)) return nullptr;
  const size_t bytes = (count == 0 ? 1 : count) * sizeof(float);
  if (bytes < kKeepFrom) return static_cast<float*>(fresh_block(bytes));
  Pool& p = pool();
  Kept spare[kMaxKept];
  size_t spares = 0;
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    block = take_kept(p, bytes);
    if (block == nullptr) {
      spares = make_room(p, bytes, spare);
      // Freed before the fresh block is had, so that the two never take memory together;
      // under the lock, so that two threads do not both count on the same room.
      free_all(spare, spares);
      block = fresh_block(bytes);
      if (block != nullptr) {
        p.given_bytes += malloc_usable_size(block);
        const size_t held = p.given_bytes + p.kept_bytes;
        if (held > p.high_water) p.high_water = held;
      }
    }
  }
  return static_cast<float*>(block);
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
    // A block the pool did not hand out (any std::malloc block is allowed) was never counted.
    p.given_bytes -= bytes < p.given_bytes ? bytes : p.given_bytes;
    if (p.count < kMaxKept) {
      p.kept[p.count++] = Kept{block, bytes};
      p.kept_bytes += bytes;
      dropped = nullptr;
    } else {
      // Full: the smallest of the kept arrays and the new one makes way.
      size_t smallest = 0;
      for (size_t i = 1; i < p.count; ++i) {
        if (p.kept[i].bytes < p.kept[smallest].bytes) smallest = i;
      }
      if (p.kept[smallest].bytes < bytes) {
        dropped = take_out(p, smallest).block;
        p.kept[p.count++] = Kept{block, bytes};
        p.kept_bytes += bytes;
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
    while (p.count > 0) spare[spares++] = take_out(p, p.count - 1);
    // Whoever is short of memory is about to take it outside the pool: what the pool has
    // held so far is no measure of the room left.
    p.high_water = p.given_bytes;
  }
  free_all(spare, spares);
  return spares > 0;
}
