#include "run/column_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "run/render_pool.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// depth 20, rows 30, cols 40; voxel (x, y, z) holds `value`, distinct along every axis.
std::shared_ptr<OwnedVolume> owned_volume(float (*value)(int32_t, int32_t, int32_t)) {
  auto owned = std::make_shared<OwnedVolume>();
  const int32_t depth = 20, rows = 30, cols = 40;
  float* data = static_cast<float*>(std::malloc(sizeof(float) * depth * rows * cols));
  for (int32_t z = 0; z < depth; ++z) {
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < cols; ++x) data[(z * rows + y) * cols + x] = value(x, y, z);
    }
  }
  *owned->target() = Volume{depth, rows, cols, 1, 1, data, nullptr, nullptr, nullptr};
  return owned;
}

float bytes_value(int32_t x, int32_t y, int32_t z) { return static_cast<float>((x * 3 + y * 41 + z * 7) % 256); }

// Bytes but for one voxel that needs sixteen bits (voxel 20), where guess_column_type's
// samples (16 voxels at each of 256 places) do not look: the copy is found out and made
// again.
float mostly_bytes(int32_t x, int32_t y, int32_t z) {
  return x == 20 && y == 0 && z == 0 ? 300.0f : bytes_value(x, y, z);
}

float fractions(int32_t x, int32_t y, int32_t z) { return static_cast<float>(x + 100 * y + 1000 * z) / 8.0f; }

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float stored(const XMajorVolume& copy, int32_t x, int64_t k) {
  switch (copy.type()) {
    case ColumnType::kUint8:
      return static_cast<const uint8_t*>(copy.column(x))[k];
    case ColumnType::kUint16:
      return static_cast<const uint16_t*>(copy.column(x))[k];
    case ColumnType::kFloat:
      return static_cast<const float*>(copy.column(x))[k];
    default:
      ADD_FAILURE() << "unexpected type";
      return 0.0f;
  }
}

TEST(ColumnCopy, PaysOnceTheFeaturesNumberAQuarterOfTheColumns) {
  std::vector<float> voxels(2 * 3 * 40, 1.0f);
  const Volume volume{2, 3, 40, 1, 1, voxels.data(), nullptr, nullptr, nullptr};
  EXPECT_FALSE(x_major_copy_pays(volume, 9));
  EXPECT_TRUE(x_major_copy_pays(volume, 10));
  EXPECT_TRUE(x_major_copy_pays(volume, 1000));
  const Volume one_slice{1, 3, 40, 1, 1, voxels.data(), nullptr, nullptr, nullptr};
  EXPECT_FALSE(x_major_copy_pays(one_slice, 1000));  // no ZY cut to serve
  const Volume channels{2, 3, 20, 1, 2, voxels.data(), nullptr, nullptr, nullptr};
  EXPECT_FALSE(x_major_copy_pays(channels, 1000));
  const Volume empty{2, 3, 40, 1, 1, nullptr, nullptr, nullptr, nullptr};
  EXPECT_FALSE(x_major_copy_pays(empty, 1000));
}

TEST(ColumnCopy, SameCopyOnAnyNumberOfThreadsInTheExactType) {
  struct Case {
    float (*value)(int32_t, int32_t, int32_t);
    ColumnType type;
    bool held_as_bytes;  // the volume's voxels in Volume::bytes instead of floats
  };
  const Case cases[] = {{bytes_value, ColumnType::kUint8, false},
                        {bytes_value, ColumnType::kUint8, true},
                        {mostly_bytes, ColumnType::kUint16, false},
                        {fractions, ColumnType::kFloat, false}};
  for (const Case& c : cases) {
    const std::shared_ptr<OwnedVolume> owned = owned_volume(c.value);
    Volume volume = owned->get();
    std::vector<uint8_t> voxel_bytes;
    if (c.held_as_bytes) {
      const int64_t voxels = static_cast<int64_t>(volume.depth) * volume.rows * volume.cols;
      for (int64_t i = 0; i < voxels; ++i) voxel_bytes.push_back(static_cast<uint8_t>(volume.data[i]));
      volume.data = nullptr;
      volume.bytes = voxel_bytes.data();
    }
    if (c.value == mostly_bytes) {
      EXPECT_EQ(guess_column_type(volume), ColumnType::kUint8);
    }
    for (unsigned threads : {1u, 2u, 3u, 7u}) {
      const std::shared_ptr<const XMajorVolume> copy = make_x_major_copy(volume, threads);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->type(), c.type) << threads;
      for (int32_t x = 0; x < volume.cols; ++x) {
        for (int32_t z = 0; z < volume.depth; ++z) {
          for (int32_t y = 0; y < volume.rows; ++y) {
            ASSERT_EQ(bits(stored(*copy, x, static_cast<int64_t>(z) * volume.rows + y)), bits(c.value(x, y, z)))
                << "threads " << threads << " at " << x << "," << y << "," << z;
          }
        }
      }
    }
  }
}

// Pictures made with the copy are the pictures made without it, on the caller or workers.
TEST(ColumnCopy, RenderPoolPicturesAreTheSameWithTheCopy) {
  const std::shared_ptr<OwnedVolume> owned = owned_volume(mostly_bytes);
  std::string snapshots[2];
  for (int with_copy = 0; with_copy < 2; ++with_copy) {
    TempDir dir;
    std::vector<Entry> entries;
    for (int k = 0; k < 45; ++k) {
      Feature f;
      f.x = static_cast<float>(k % 41) - 0.5f;
      f.y = static_cast<float>((k * 3) % 30);
      f.z = static_cast<float>(k % 20);
      f.scale = static_cast<float>(k % 4);
      entries.push_back(Entry{"v.nii", f, dir.path() + "/c" + std::to_string(k)});
    }
    for (unsigned workers : {0u, 2u}) {
      RenderPool pool(workers);
      pool.start_group(&entries, 0, entries.size(), owned,
                       with_copy ? make_x_major_copy(owned->get(), 2) : nullptr);
      for (size_t i = 0; i < entries.size(); ++i) {
        RenderedEntry made = pool.take(i);
        ASSERT_TRUE(commit_entry(entries[i], &made)) << i;
      }
    }
    snapshots[with_copy] = directory_snapshot(dir.path());
  }
  EXPECT_FALSE(snapshots[0].empty());
  EXPECT_EQ(snapshots[1], snapshots[0]);
}

}  // namespace
