#include "run/column_copy.h"

#include <cstdint>
#include <new>
#include <vector>

#include "sys/thread_parts.h"

namespace {

// Columns of part k of `parts`, in whole runs of 16 (one cache line of the volume's rows),
// so that no two threads write into one cache line of the copy's source reads.
void part_columns(int32_t cols, unsigned parts, unsigned k, int32_t* begin, int32_t* end) {
  const int64_t blocks = (static_cast<int64_t>(cols) + 15) / 16;
  const int64_t first = blocks * k / parts * 16;
  const int64_t last = blocks * (k + 1) / parts * 16;
  *begin = static_cast<int32_t>(first < cols ? first : cols);
  *end = static_cast<int32_t>(last < cols ? last : cols);
}

bool fill_on_threads(XMajorVolume* copy, const Volume& volume, unsigned parts) {
  std::vector<char> exact(parts, 0);
  run_parts(parts, [&](unsigned k) {
    int32_t begin = 0, end = 0;
    part_columns(volume.cols, parts, k, &begin, &end);
    exact[k] = begin >= end || copy->fill(volume, begin, end) ? 1 : 0;
  });
  for (char e : exact) {
    if (e == 0) return false;
  }
  return true;
}

VoxelSummary summary_on_threads(const Volume& volume, unsigned parts) {
  const int64_t voxels = static_cast<int64_t>(volume.depth) * volume.rows * volume.cols;
  std::vector<VoxelSummary> summaries(parts);
  run_parts(parts, [&](unsigned k) {
    const int64_t first = voxels * k / parts;
    const int64_t last = voxels * (k + 1) / parts;
    summaries[k].add(volume.data + first, last - first);
  });
  VoxelSummary all;
  for (const VoxelSummary& s : summaries) all.merge(s);
  return all;
}

}  // namespace

bool x_major_copy_pays(const Volume& volume, size_t features) {
  if ((volume.data == nullptr && volume.bytes == nullptr) || volume.channels != 1 || volume.depth <= 1 ||
      volume.rows <= 0 || volume.cols <= 0) {
    return false;
  }
  return static_cast<uint64_t>(features) * 4 >= static_cast<uint64_t>(volume.cols);
}

std::shared_ptr<const XMajorVolume> make_x_major_copy(const Volume& volume, unsigned threads) {
  std::shared_ptr<XMajorVolume> copy;
  try {
    copy = std::make_shared<XMajorVolume>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const unsigned parts = threads > 0 ? threads : 1;
  // Most volumes are what a few thousand of their voxels suggest; the others are found out
  // while copying and copied again in the type of all their voxels.
  if (!copy->allocate(volume, guess_column_type(volume))) return nullptr;
  if (fill_on_threads(copy.get(), volume, parts)) return copy;
  if (volume.data == nullptr) return nullptr;  // bytes always fit their copy
  const ColumnType type = summary_on_threads(volume, parts).type();
  if (!copy->allocate(volume, type) || !fill_on_threads(copy.get(), volume, parts)) return nullptr;
  return copy;
}

std::shared_ptr<const XMajorVolume> x_major_copy_for(const Volume& volume, size_t features,
                                                     unsigned threads) {
  if (!x_major_copy_pays(volume, features)) return nullptr;
  return make_x_major_copy(volume, threads);
}
