#include "vis/grey_panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "grey/slice_grey.h"
#include "grey/slice_grey_avx2.h"
#include "volume/x_major.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct VolumeCase {
  const char* name;
  int32_t depth, rows, cols;
  std::function<float(int32_t, int32_t, int32_t)> value;
};

// Every axis a different size; values distinct along every axis, so a swapped axis shows.
// Maxima of 77 and 103 stretch to just above 255 (the canvas maximum then lies above 255),
// 255 stretches to 255 itself.
const VolumeCase kVolumes[] = {
    {"bytes", 9, 11, 13, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x + 13 * y + 143 * z) % 78); }},
    {"full bytes", 6, 19, 21, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((5 * x + 7 * y + 11 * z) % 256); }},
    {"signed bytes", 8, 9, 35, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((3 * x + 5 * y + 7 * z) % 200 - 100); }},
    {"unsigned shorts", 6, 7, 18, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>(x * 2001 + y * 17 + z * 4001); }},
    {"shorts", 7, 10, 12, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>(x * 311 + y * 53 + z * 4001 - 20000); }},
    {"fractions", 8, 6, 17, [](int32_t x, int32_t y, int32_t z) { return std::sin(0.37f * static_cast<float>(x) + 0.11f * static_cast<float>(y)) * 1e3f + static_cast<float>(z); }},
    {"specials", 5, 9, 7, [](int32_t x, int32_t y, int32_t z) {
       const int k = (x + 3 * y + 5 * z) % 23;
       if (k == 3) return kNan;
       if (k == 7) return kInf;
       if (k == 11) return -kInf;
       if (k == 13) return -0.0f;
       return static_cast<float>(x - y + 2 * z) * 1.25f;
     }},
    {"only infinities", 4, 5, 6, [](int32_t x, int32_t, int32_t) { return x % 2 ? kInf : -kInf; }},
    {"flat", 4, 5, 6, [](int32_t x, int32_t, int32_t z) { return x == 2 && z == 1 ? kInf : 42.0f; }},
    {"tiny range", 4, 5, 6, [](int32_t x, int32_t y, int32_t) { return (x + y) % 2 ? 1e-38f : 2e-38f; }},
    {"huge range", 4, 5, 6, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x + y + z) % 3 - 1) * 3e38f; }},
    {"one slice", 1, 7, 9, [](int32_t x, int32_t y, int32_t) { return static_cast<float>(x * 10 + y); }},
    {"one column", 5, 6, 1, [](int32_t, int32_t y, int32_t z) { return static_cast<float>(y + 10 * z); }},
    {"wide", 3, 40, 37, [](int32_t x, int32_t y, int32_t z) { return static_cast<float>((x * 7 + y * 3 + z * 101) % 104); }},
};

struct FeatureCase {
  float x, y, z, scale;  // fractions of the extents, and the scale itself
};

const FeatureCase kFeatures[] = {
    {0.5f, 0.5f, 0.5f, 1.5f},     {0.1f, 0.8f, 0.3f, 0.0f},   {0.93f, 0.07f, 0.6f, 3.7f},
    {-0.4f, 1.6f, 0.5f, 2.0f},    {1.7f, -2.0f, 3.0f, 0.5f},  {0.5f, 0.5f, 0.5f, 1e6f},
    {0.3f, 0.6f, 0.9f, 3000.0f},  {0.5f, 0.5f, 0.5f, -1.0f},  {0.0f, 0.0f, 0.0f, 100.0f},
    {0.99f, 0.99f, 0.99f, 0.2f},
};

std::string picture(const Image& grey) {
  return std::string(reinterpret_cast<const char*>(grey.data),
                     static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height)) +
         "/" + std::to_string(grey.width) + "x" + std::to_string(grey.height);
}

class GreyPanels : public ::testing::TestWithParam<GreyPasses> {
 protected:
  void SetUp() override {
    if (GetParam() == GreyPasses::kAvx2 && !avx2_grey_available()) GTEST_SKIP() << "no AVX2";
    choose_grey_passes(GetParam());
  }
  void TearDown() override { choose_grey_passes(GreyPasses::kAvx2); }
};

// The composition straight to eight bits gives the float composition's bytes, with the
// x-major copy and without, with buffers reused across every geometry; what it declines
// the float composition makes. A volume held as bytes (Volume::bytes) gives the same
// pictures as its floats, declined ones included.
TEST_P(GreyPanels, GivesTheFloatCompositionsBytes) {
  PanelBuffers reference, fast, fast_copy, from_bytes, from_bytes_copy;
  int composed = 0, declined = 0, composed_from_bytes = 0, declined_from_bytes = 0;
  std::set<ColumnType> copy_types;  // the x-major copy's type also serves the other two cuts
  for (const VolumeCase& c : kVolumes) {
    std::vector<float> voxels;
    for (int32_t z = 0; z < c.depth; ++z) {
      for (int32_t y = 0; y < c.rows; ++y) {
        for (int32_t x = 0; x < c.cols; ++x) voxels.push_back(c.value(x, y, z));
      }
    }
    const Volume volume{c.depth, c.rows, c.cols, 1, 1, voxels.data(), nullptr, nullptr, nullptr};
    VoxelSummary summary;
    summary.add(voxels.data(), static_cast<int64_t>(voxels.size()));
    XMajorVolume copy;
    ASSERT_TRUE(copy.allocate(volume, summary.type()));
    ASSERT_TRUE(copy.fill(volume, 0, c.cols));
    copy_types.insert(copy.type());
    std::vector<uint8_t> stored;
    for (float v : voxels) stored.push_back(static_cast<uint8_t>(v));
    const Volume byte_volume{c.depth, c.rows, c.cols, 1, 1, nullptr, nullptr, nullptr, stored.data()};
    XMajorVolume byte_copy;
    const bool held_as_bytes = copy.type() == ColumnType::kUint8;
    if (held_as_bytes) {
      ASSERT_TRUE(byte_copy.allocate(byte_volume, ColumnType::kUint8));
      ASSERT_TRUE(byte_copy.fill(byte_volume, 0, c.cols));
    }
    for (const FeatureCase& fc : kFeatures) {
      const Feature f = make_feature(fc.x * static_cast<float>(c.cols), fc.y * static_cast<float>(c.rows),
                                     fc.z * static_cast<float>(c.depth), fc.scale);
      SCOPED_TRACE(std::string(c.name) + " feature " + std::to_string(f.x) + " " + std::to_string(f.y) + " " +
                   std::to_string(f.z) + " scale " + std::to_string(f.scale));
      ASSERT_EQ(compose_reference_picture(volume, f, 1, &reference), ComposeResult::kComposed);
      const std::string expected = picture(reference.grey);
      ASSERT_EQ(compose_feature_picture(volume, f, 1, &fast), ComposeResult::kComposed);
      EXPECT_EQ(picture(fast.grey), expected);
      ASSERT_EQ(compose_feature_picture(volume, f, 1, &fast_copy, &copy), ComposeResult::kComposed);
      EXPECT_EQ(picture(fast_copy.grey), expected);
      if (held_as_bytes) {
        ASSERT_EQ(compose_feature_picture(byte_volume, f, 1, &from_bytes), ComposeResult::kComposed);
        EXPECT_EQ(picture(from_bytes.grey), expected);
        ASSERT_EQ(compose_feature_picture(byte_volume, f, 1, &from_bytes_copy, &byte_copy), ComposeResult::kComposed);
        EXPECT_EQ(picture(from_bytes_copy.grey), expected);
        PanelBuffers alone;
        if (compose_grey_picture(byte_volume, &byte_copy, feature_position(f), 1, &alone) == GreyCompose::kComposed) {
          ++composed_from_bytes;
        } else {
          ++declined_from_bytes;
        }
      }
      PanelBuffers alone;
      if (compose_grey_picture(volume, &copy, feature_position(f), 1, &alone) == GreyCompose::kComposed) {
        ++composed;
        EXPECT_EQ(picture(alone.grey), expected);
      } else {
        ++declined;
      }
    }
  }
  // Both ways are taken. Small slices decline more often than real ones: a circle covers
  // much of them, their maximum pixel included.
  EXPECT_GT(composed, declined);
  EXPECT_GT(declined, 0);
  EXPECT_GT(composed_from_bytes, declined_from_bytes);
  EXPECT_GT(declined_from_bytes, 0);
  EXPECT_EQ(copy_types, (std::set<ColumnType>{ColumnType::kUint8, ColumnType::kInt8, ColumnType::kUint16,
                                                ColumnType::kInt16, ColumnType::kFloat}));
}

INSTANTIATE_TEST_SUITE_P(Passes, GreyPanels, ::testing::Values(GreyPasses::kBaseline, GreyPasses::kAvx2),
                         [](const ::testing::TestParamInfo<GreyPasses>& passes) {
                           return std::string(passes.param == GreyPasses::kAvx2 ? "Avx2" : "Baseline");
                         });

struct DeclineCase {
  const char* why;
  std::vector<float> voxels;  // 2 x 3 x 4 (depth, rows, cols)
  Feature feature;
  int overlay;
  int32_t channels;
};

// The pictures whose canvas maximum cannot be known cheaply are declined, never guessed.
TEST(GreyPanelsDecline, WhatItDoesNotCover) {
  std::vector<float> ramp(24);
  for (int k = 0; k < 24; ++k) ramp[static_cast<size_t>(k)] = static_cast<float>(k);
  std::vector<float> tiny = ramp;
  for (float& v : tiny) v *= 1e-44f;  // a range so small that 255 / range is not a float
  // Voxel (x 2, y 1, z 1) holds the maximum of the XY and ZX slices through it once, where
  // their circles of radius 1 around (x 1, y 1, z 1) pass; its stretch, 77 -> 255.00002,
  // lies above 255.
  std::vector<float> covered(24, 0.0f);
  covered[12 + 1 * 4 + 2] = 77.0f;
  const DeclineCase cases[] = {
      {"no circle", ramp, make_feature(1, 1, 1, 2), 0, 1},
      {"negative radius", ramp, make_feature(1, 1, 1, -1), 1, 1},
      {"two channels", std::vector<float>(48, 1.0f), make_feature(1, 1, 1, 1), 1, 2},
      {"scale beyond float", tiny, make_feature(1, 1, 1, 1), 1, 1},
      {"maximum under the circle", covered, make_feature(1.5f, 1.5f, 1.5f, 0.5f), 1, 1},
  };
  for (const DeclineCase& c : cases) {
    std::vector<float> voxels = c.voxels;
    const Volume volume{2, 3, 4, 1, c.channels, voxels.data(), nullptr, nullptr, nullptr};
    PanelBuffers buffers;
    EXPECT_EQ(compose_grey_picture(volume, nullptr, feature_position(c.feature), c.overlay, &buffers),
              GreyCompose::kDeclined)
        << c.why;
    PanelBuffers reference;
    ASSERT_EQ(compose_reference_picture(volume, c.feature, c.overlay, &reference), ComposeResult::kComposed);
    ASSERT_EQ(compose_feature_picture(volume, c.feature, c.overlay, &buffers), ComposeResult::kComposed);
    EXPECT_EQ(picture(buffers.grey), picture(reference.grey)) << c.why;
  }
}

// A picture made the float way in between, of another size, leaves the buffer holding its
// pixels where the next picture's empty block lies; that block is black again.
TEST(GreyPanelsBuffers, EmptyBlockStaysBlackAfterADeclinedPictureOfAnotherSize) {
  // 23 x 22 pictures, the empty block from byte 49 on; then a 17 x 18 one over it.
  std::vector<float> flat_voxels(2 * 3 * 20), deep_voxels(10 * 9 * 8);
  for (size_t i = 0; i < flat_voxels.size(); ++i) flat_voxels[i] = static_cast<float>(i % 50);
  for (size_t i = 0; i < deep_voxels.size(); ++i) deep_voxels[i] = static_cast<float>(i % 97 + 1);
  const Volume flat{2, 3, 20, 1, 1, flat_voxels.data(), nullptr, nullptr, nullptr};
  const Volume deep{10, 9, 8, 1, 1, deep_voxels.data(), nullptr, nullptr, nullptr};
  const Feature inside = make_feature(5, 1, 1, 1);
  const Feature declined = make_feature(4, 4, 4, -1);  // no circle: made the float way
  PanelBuffers reused, fresh;
  ASSERT_EQ(compose_feature_picture(flat, inside, 1, &reused), ComposeResult::kComposed);
  ASSERT_EQ(compose_feature_picture(deep, declined, 1, &reused), ComposeResult::kComposed);
  ASSERT_EQ(compose_feature_picture(flat, inside, 1, &reused), ComposeResult::kComposed);
  ASSERT_EQ(compose_feature_picture(flat, inside, 1, &fresh), ComposeResult::kComposed);
  EXPECT_EQ(picture(reused.grey), picture(fresh.grey));
}

TEST(TurnBytes, TurnsEveryPixelAQuarterAnticlockwise) {
  const int64_t sizes[][2] = {{1, 1}, {3, 5}, {16, 16}, {16, 33}, {37, 16}, {37, 23}, {48, 64}};
  for (const auto& size : sizes) {
    const int64_t rows = size[0], cols = size[1], stride = rows + 3;
    std::vector<uint8_t> slice(static_cast<size_t>(rows * cols));
    for (size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<uint8_t>(i * 7 + i / 13);
    std::vector<uint8_t> out(static_cast<size_t>(cols * stride), 0xEE);
    turn_bytes(slice.data(), rows, cols, out.data(), stride);
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t c = 0; c < cols; ++c) {
        ASSERT_EQ(out[static_cast<size_t>((cols - 1 - c) * stride + r)], slice[static_cast<size_t>(r * cols + c)])
            << rows << "x" << cols << " at " << r << "," << c;
      }
    }
    for (int64_t line = 0; line < cols; ++line) {
      for (int64_t k = rows; k < stride; ++k) ASSERT_EQ(out[static_cast<size_t>(line * stride + k)], 0xEE);
    }
  }
}

}  // namespace
