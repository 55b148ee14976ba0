#include "volume/x_major.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A volume with a different extent on every axis whose voxel (x, y, z) holds value(x, y, z).
struct TestVolume {
  std::vector<float> voxels;
  Volume volume{};

  TestVolume(int32_t depth, int32_t rows, int32_t cols,
             const std::function<float(int32_t, int32_t, int32_t)>& value) {
    for (int32_t z = 0; z < depth; ++z) {
      for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) voxels.push_back(value(x, y, z));
      }
    }
    volume = Volume{depth, rows, cols, 1, 1, voxels.data(), nullptr, nullptr, nullptr};
  }
  float at(int32_t x, int32_t y, int32_t z) const {
    return voxels[(static_cast<size_t>(z) * volume.rows + y) * volume.cols + x];
  }
};

float stored_value(const XMajorVolume& copy, int32_t x, int64_t k) {
  const void* column = copy.column(x);
  switch (copy.type()) {
    case ColumnType::kUint8:
      return static_cast<const uint8_t*>(column)[k];
    case ColumnType::kInt8:
      return static_cast<const int8_t*>(column)[k];
    case ColumnType::kUint16:
      return static_cast<const uint16_t*>(column)[k];
    case ColumnType::kInt16:
      return static_cast<const int16_t*>(column)[k];
    case ColumnType::kFloat:
    default:
      return static_cast<const float*>(column)[k];
  }
}

// Every voxel of the copy, bit for bit, at (x * depth + z) * rows + y.
void expect_copy_of(const TestVolume& v, const XMajorVolume& copy) {
  ASSERT_EQ(copy.depth(), v.volume.depth);
  ASSERT_EQ(copy.rows(), v.volume.rows);
  ASSERT_EQ(copy.cols(), v.volume.cols);
  for (int32_t x = 0; x < v.volume.cols; ++x) {
    for (int32_t z = 0; z < v.volume.depth; ++z) {
      for (int32_t y = 0; y < v.volume.rows; ++y) {
        const float stored = stored_value(copy, x, static_cast<int64_t>(z) * v.volume.rows + y);
        ASSERT_EQ(bits(stored), bits(v.at(x, y, z))) << "x " << x << " y " << y << " z " << z;
      }
    }
  }
}

struct TypeCase {
  const char* name;
  std::function<float(int32_t, int32_t, int32_t)> value;
  ColumnType type;
};

// Distinct values where the type allows, each type's extremes present.
const TypeCase kTypeCases[] = {
    {"uint8", [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x + 7 * y + 31 * z) % 256); },
     ColumnType::kUint8},
    {"int8", [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x + 7 * y + 31 * z) % 256 - 128); },
     ColumnType::kInt8},
    {"uint16", [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x * 977 + y * 131 + z * 17) % 65536); },
     ColumnType::kUint16},
    {"int16", [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x * 977 + y * 131 + z * 17) % 65536 - 32768); },
     ColumnType::kInt16},
    {"fractions", [](int32_t x, int32_t y, int32_t z) { return 0.25f + static_cast<float>(x + 100 * y + 10000 * z); },
     ColumnType::kFloat},
    {"beyond int16", [](int32_t x, int32_t y, int32_t z) { return static_cast<float>(x + 100 * y + 10000 * z) - 40000.0f; },
     ColumnType::kFloat},
    {"specials", [](int32_t x, int32_t y, int32_t z) {
       const float special[] = {kNan, kInf, -kInf, -0.0f, 1e30f, 5.0f};
       return special[(x + y + z) % 6];
     },
     ColumnType::kFloat},
};

// Extents that leave partial tiles of 16 lines and 16 columns, and whole ones.
struct Extents {
  int32_t depth, rows, cols;
};
const Extents kExtents[] = {{3, 4, 5}, {5, 7, 37}, {2, 16, 32}, {1, 9, 18}};

TEST(XMajorVolume, HoldsEveryVoxelInTheNarrowestExactType) {
  for (const TypeCase& c : kTypeCases) {
    for (const Extents& e : kExtents) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(e.depth) + "x" +
                   std::to_string(e.rows) + "x" + std::to_string(e.cols));
      const TestVolume v(e.depth, e.rows, e.cols, c.value);
      VoxelSummary summary;
      summary.add(v.voxels.data(), static_cast<int64_t>(v.voxels.size()));
      const ColumnType type = summary.type();
      // Small volumes may not reach a type's extremes; never narrower than exact.
      if (e.depth * e.rows * e.cols >= 256 * 4) {
        EXPECT_EQ(type, c.type);
      }
      XMajorVolume copy;
      ASSERT_TRUE(copy.allocate(v.volume, type));
      ASSERT_TRUE(copy.fill(v.volume, 0, e.cols));
      expect_copy_of(v, copy);
      EXPECT_EQ(copy.bytes(), v.voxels.size() * column_type_size(type));
    }
  }
}

TEST(XMajorVolume, PartsFilledApartGiveTheWholeCopy) {
  const TestVolume v(5, 7, 37, kTypeCases[0].value);
  XMajorVolume copy;
  ASSERT_TRUE(copy.allocate(v.volume, ColumnType::kUint8));
  const int32_t bounds[] = {0, 16, 17, 32, 37};
  for (int k = 0; k + 1 < 5; ++k) EXPECT_TRUE(copy.fill(v.volume, bounds[k], bounds[k + 1]));
  expect_copy_of(v, copy);
}

// The copy of a volume of bytes (Volume::bytes): the copy of the same values as floats, in
// parts of any width, with whole and partial tiles; a copy of another type refuses it.
TEST(XMajorVolume, FilledFromStoredBytesIsTheCopyOfTheFloats) {
  const Extents extents[] = {{3, 4, 5}, {5, 7, 37}, {2, 16, 32}, {3, 11, 53}};
  for (const Extents& e : extents) {
    SCOPED_TRACE(std::to_string(e.depth) + "x" + std::to_string(e.rows) + "x" + std::to_string(e.cols));
    const TestVolume v(e.depth, e.rows, e.cols, kTypeCases[0].value);
    std::vector<uint8_t> stored(v.voxels.begin(), v.voxels.end());
    Volume bytes = v.volume;
    bytes.data = nullptr;
    bytes.bytes = stored.data();
    XMajorVolume copy;
    ASSERT_TRUE(copy.allocate(bytes, ColumnType::kUint8));
    const int32_t bounds[] = {0, std::min(16, e.cols), std::min(17, e.cols), e.cols};
    for (int k = 0; k + 1 < 4; ++k) EXPECT_TRUE(copy.fill(bytes, bounds[k], bounds[k + 1]));
    expect_copy_of(v, copy);
  }
  const TestVolume v(3, 4, 5, kTypeCases[1].value);
  std::vector<uint8_t> stored(v.voxels.size());
  Volume bytes = v.volume;
  bytes.data = nullptr;
  bytes.bytes = stored.data();
  XMajorVolume copy;
  ASSERT_TRUE(copy.allocate(bytes, ColumnType::kInt8));
  EXPECT_FALSE(copy.fill(bytes, 0, 5));
}

struct RefusalCase {
  ColumnType type;
  float value;
};

// One voxel the type cannot hold exactly makes fill say so, wherever it lies.
TEST(XMajorVolume, FillRefusesAValueTheTypeCannotHold) {
  const RefusalCase cases[] = {
      {ColumnType::kUint8, 256.0f},   {ColumnType::kUint8, -1.0f},     {ColumnType::kUint8, 0.5f},
      {ColumnType::kUint8, kNan},     {ColumnType::kUint8, -0.0f},     {ColumnType::kUint8, kInf},
      {ColumnType::kInt8, 128.0f},    {ColumnType::kInt8, -129.0f},    {ColumnType::kInt8, -0.0f},
      {ColumnType::kUint16, 65536.0f}, {ColumnType::kUint16, -1.0f},   {ColumnType::kInt16, 32768.0f},
      {ColumnType::kInt16, -32769.0f}, {ColumnType::kInt16, 3e9f},     {ColumnType::kInt16, 1.5f},
  };
  const Extents places[] = {{5, 7, 37}, {3, 4, 5}};
  for (const RefusalCase& c : cases) {
    for (const Extents& e : places) {
      // Inside a whole tile, and in the last lines and columns that tiles leave.
      const int32_t spots[][3] = {{1, 2, 1}, {e.cols - 1, e.rows - 1, e.depth - 1}};
      for (const auto& spot : spots) {
        TestVolume v(e.depth, e.rows, e.cols, [](int32_t x, int32_t, int32_t) { return static_cast<float>(x % 100); });
        v.voxels[(static_cast<size_t>(spot[2]) * e.rows + spot[1]) * e.cols + spot[0]] = c.value;
        XMajorVolume copy;
        ASSERT_TRUE(copy.allocate(v.volume, c.type));
        EXPECT_FALSE(copy.fill(v.volume, 0, e.cols)) << static_cast<int>(c.type) << " " << c.value;
      }
    }
  }
}

TEST(VoxelSummary, ChoosesTheNarrowestTypeOfAllRuns) {
  struct Case {
    std::vector<float> first;
    std::vector<float> second;
    ColumnType type;
  };
  const Case cases[] = {
      {{}, {}, ColumnType::kUint8},
      {{0, 255}, {}, ColumnType::kUint8},
      {{0, 1}, {256}, ColumnType::kUint16},
      {{-1}, {127}, ColumnType::kInt8},
      {{-1}, {128}, ColumnType::kInt16},
      {{-128, 0}, {0}, ColumnType::kInt8},
      {{-129}, {}, ColumnType::kInt16},
      {{0}, {65535}, ColumnType::kUint16},
      {{-1}, {32768}, ColumnType::kFloat},
      {{0}, {65536}, ColumnType::kFloat},
      {{0, 1, 2}, {-0.0f}, ColumnType::kFloat},
      {{0, kNan}, {}, ColumnType::kFloat},
      {{2.5f}, {}, ColumnType::kFloat},
  };
  for (const Case& c : cases) {
    VoxelSummary a, b;
    a.add(c.first.data(), static_cast<int64_t>(c.first.size()));
    b.add(c.second.data(), static_cast<int64_t>(c.second.size()));
    a.merge(b);
    EXPECT_EQ(a.type(), c.type) << c.first.size() << " " << c.second.size();
    // One run of both gives the same.
    std::vector<float> all = c.first;
    all.insert(all.end(), c.second.begin(), c.second.end());
    VoxelSummary whole;
    whole.add(all.data(), static_cast<int64_t>(all.size()));
    EXPECT_EQ(whole.type(), c.type);
  }
}

// Long runs go through the vector blocks; a bad value anywhere in them is found.
TEST(VoxelSummary, FindsTheOneFractionInALongRun) {
  std::vector<float> values(10000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 200);
  for (size_t at : {size_t{0}, size_t{4095}, size_t{4096}, size_t{9991}, size_t{9999}}) {
    std::vector<float> changed = values;
    changed[at] = 7.5f;
    VoxelSummary summary;
    summary.add(changed.data(), static_cast<int64_t>(changed.size()));
    EXPECT_EQ(summary.type(), ColumnType::kFloat) << at;
  }
  VoxelSummary summary;
  summary.add(values.data(), static_cast<int64_t>(values.size()));
  EXPECT_EQ(summary.type(), ColumnType::kUint8);
  EXPECT_EQ(summary.low, 0.0f);
  EXPECT_EQ(summary.high, 199.0f);
}

TEST(XMajorVolume, RefusesVolumesItCannotCopy) {
  std::vector<float> voxels(24, 1.0f);
  const Volume cases[] = {
      {2, 3, 4, 1, 1, nullptr, nullptr, nullptr, nullptr},        // no voxels
      {2, 3, 4, 1, 2, voxels.data(), nullptr, nullptr, nullptr},  // two channels
      {0, 3, 4, 1, 1, voxels.data(), nullptr, nullptr, nullptr},  // no slices
  };
  for (const Volume& v : cases) {
    XMajorVolume copy;
    EXPECT_FALSE(copy.allocate(v, ColumnType::kUint8));
    EXPECT_EQ(copy.column(0), nullptr);
    EXPECT_EQ(copy.bytes(), 0u);
  }
}

TEST(XMajorVolume, GuessFollowsTheSampledVoxels) {
  const TestVolume bytes(5, 7, 37, kTypeCases[0].value);
  EXPECT_EQ(guess_column_type(bytes.volume), ColumnType::kUint8);
  const TestVolume fractions(5, 7, 37, kTypeCases[4].value);
  EXPECT_EQ(guess_column_type(fractions.volume), ColumnType::kFloat);
  // A background band on the left of every row, in a frame of 256 rows: places spaced by
  // a 256th of it would all land in the band.
  const TestVolume banded(32, 8, 40, [](int32_t x, int32_t y, int32_t z) {
    return x < 20 ? 0.0f : kTypeCases[4].value(x, y, z);
  });
  EXPECT_EQ(guess_column_type(banded.volume), ColumnType::kFloat);
}

}  // namespace
