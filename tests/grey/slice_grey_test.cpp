#include "grey/slice_grey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

#include "grey/slice_grey_avx2.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The slice stretch of normalize_volume for one voxel, written out.
float stretched(float v, const GreyMapping& m) {
  float s;
  if (m.mode == GreyMode::kBlack) {
    s = 0.0f;
  } else if (!std::isfinite(v)) {
    s = v == kInf ? 255.0f : 0.0f;
  } else if (m.mode == GreyMode::kFlat) {
    s = 0.0f;
  } else {
    const float difference = v - m.low;
    s = difference * m.scale;
  }
  return s;
}

// Then output_float on a canvas whose range is 0..M.
uint8_t canvas_grey(float v, const GreyMapping& m) {
  const float s = stretched(v, m);
  const double q = ((static_cast<double>(s) - 0.0) * 255.0) / (static_cast<double>(m.maximum) - 0.0);
  return static_cast<uint8_t>(static_cast<int32_t>(q) & 0xFF);
}

GreyMapping stretch_mapping(float low, float high, float maximum) {
  GreyMapping m;
  m.mode = GreyMode::kStretch;
  m.low = low;
  m.scale = static_cast<float>(255.0 / (static_cast<double>(high) - static_cast<double>(low)));
  m.maximum = maximum;
  m.factor = static_cast<float>(255.0 / static_cast<double>(maximum));
  m.white = static_cast<uint8_t>(static_cast<int32_t>((255.0 * 255.0) / static_cast<double>(maximum)) & 0xFF);
  return m;
}

// Maxima just above 255 are what a slice stretch gives when its own maximum rounds up.
const float kMaxima[] = {255.0f, 255.00002f, 255.00003f, 255.0001f, 256.0f};

class SliceGrey : public ::testing::TestWithParam<GreyPasses> {
 protected:
  void SetUp() override {
    if (GetParam() == GreyPasses::kAvx2 && !avx2_grey_available()) {
      GTEST_SKIP() << "this processor has no AVX2";
    }
    choose_grey_passes(GetParam());
  }
  void TearDown() override { choose_grey_passes(GreyPasses::kAvx2); }
};

// Runs of every length from 0 to 80 cover the blocks of 16 and 32, their overlapping last
// blocks and the plain tails; the values include whole numbers (where the float estimate
// of a level lies nearest to the next level), the range's ends, and NaN and infinities.
TEST_P(SliceGrey, FloatRunsGiveTheCanvasLevelOfEveryValue) {
  const float lows[] = {0.0f, -3.5f, 17.0f};
  const float highs[] = {130.0f, 255.0f, 18.0f, 1e6f};
  for (float low : lows) {
    for (float high : highs) {
      if (!(high > low)) continue;
      for (float maximum : kMaxima) {
        const GreyMapping m = stretch_mapping(low, high, maximum);
        for (int length = 0; length <= 80; ++length) {
          std::vector<float> values;
          for (int i = 0; i < length; ++i) {
            switch (i % 7) {
              case 0: values.push_back(std::min(low + static_cast<float>(i), high)); break;
              case 1: values.push_back(high); break;
              case 2: values.push_back(low); break;
              case 3: values.push_back(low + (high - low) * static_cast<float>(i) / 83.0f); break;
              case 4: values.push_back(i % 3 == 0 ? kNan : (i % 3 == 1 ? kInf : -kInf)); break;
              case 5: values.push_back(std::nextafter(high, low)); break;
              default: values.push_back(std::min(low + static_cast<float>(i) * 0.5f, high)); break;
            }
          }
          std::vector<uint8_t> out(static_cast<size_t>(length) + 1, 0xEE);
          const SliceRuns runs{ColumnType::kFloat, values.data(), 1, length, length};
          slice_to_grey(runs, m, out.data(), length);
          for (int i = 0; i < length; ++i) {
            // A value stretched above M is one a circle covers: any level will do.
            if (stretched(values[i], m) > maximum) continue;
            ASSERT_EQ(out[i], canvas_grey(values[i], m))
                << "value " << values[i] << " low " << low << " high " << high << " M " << maximum
                << " length " << length << " at " << i;
            ASSERT_EQ(value_grey(values[i], m), canvas_grey(values[i], m));
          }
          EXPECT_EQ(out[static_cast<size_t>(length)], 0xEE) << "wrote past the run";
        }
      }
    }
  }
}

template <typename T>
void check_narrow_runs(T low, T high) {
  for (float maximum : kMaxima) {
    const GreyMapping m = stretch_mapping(static_cast<float>(low), static_cast<float>(high), maximum);
    // Three runs of 45 values, 50 apart, into rows 60 apart: every value from low up.
    const int64_t runs = 3, length = 45, step = 50, out_stride = 60;
    std::vector<T> values(static_cast<size_t>(runs * step));
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<T>(static_cast<int64_t>(low) + static_cast<int64_t>(i) %
                                 (static_cast<int64_t>(high) - static_cast<int64_t>(low) + 1));
    }
    std::vector<uint8_t> out(static_cast<size_t>(runs * out_stride), 0xEE);
    slice_to_grey(SliceRuns{sizeof(T) == 1 ? (std::is_signed<T>::value ? ColumnType::kInt8 : ColumnType::kUint8)
                                           : (std::is_signed<T>::value ? ColumnType::kInt16 : ColumnType::kUint16),
                            values.data(), runs, length, step},
                  m, out.data(), out_stride);
    for (int64_t r = 0; r < runs; ++r) {
      for (int64_t i = 0; i < out_stride; ++i) {
        const uint8_t got = out[static_cast<size_t>(r * out_stride + i)];
        if (i >= length) {
          ASSERT_EQ(got, 0xEE) << "wrote between the rows";
          continue;
        }
        const float v = static_cast<float>(values[static_cast<size_t>(r * step + i)]);
        if (stretched(v, m) > maximum) continue;
        ASSERT_EQ(got, canvas_grey(v, m)) << "value " << v << " M " << maximum;
      }
    }
  }
}

TEST_P(SliceGrey, NarrowRunsGiveTheLevelsOfTheirFloats) {
  check_narrow_runs<uint8_t>(0, 255);
  check_narrow_runs<uint8_t>(3, 130);
  check_narrow_runs<int8_t>(-128, 127);
  check_narrow_runs<uint16_t>(0, 65535);
  check_narrow_runs<uint16_t>(1000, 1300);
  check_narrow_runs<int16_t>(-32768, 32767);
  check_narrow_runs<int16_t>(-7, 250);
}

INSTANTIATE_TEST_SUITE_P(Passes, SliceGrey, ::testing::Values(GreyPasses::kBaseline, GreyPasses::kAvx2),
                         [](const ::testing::TestParamInfo<GreyPasses>& passes) {
                           return std::string(passes.param == GreyPasses::kAvx2 ? "Avx2" : "Baseline");
                         });

TEST(SliceGreyModes, FlatAndBlackSlicesShowOnlyTheirInfinities) {
  const float values[] = {3.0f, kInf, kNan, -kInf, 3.0f};
  GreyMapping flat = stretch_mapping(0.0f, 1.0f, 255.00002f);
  flat.mode = GreyMode::kFlat;
  GreyMapping black = flat;
  black.mode = GreyMode::kBlack;
  uint8_t out[5];
  slice_to_grey(SliceRuns{ColumnType::kFloat, values, 1, 5, 5}, flat, out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, flat.white, 0, 0, 0}));
  EXPECT_EQ(flat.white, 254);
  slice_to_grey(SliceRuns{ColumnType::kFloat, values, 1, 5, 5}, black, out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

TEST(SliceRange, FiniteExtremesOfRunsApart) {
  // Two runs of 3 values, 5 apart; the values between the runs never count.
  const float values[] = {4.0f, kNan, 2.0f, -100.0f, 900.0f, kInf, 7.0f, -kInf};
  const SliceRange range = slice_range(SliceRuns{ColumnType::kFloat, values, 2, 3, 5});
  EXPECT_TRUE(range.found);
  EXPECT_EQ(range.low, 2.0f);
  EXPECT_EQ(range.high, 7.0f);

  const float none[] = {kNan, kInf, -kInf};
  EXPECT_FALSE(slice_range(SliceRuns{ColumnType::kFloat, none, 1, 3, 3}).found);
  EXPECT_FALSE(slice_range(SliceRuns{ColumnType::kFloat, none, 0, 3, 3}).found);

  std::vector<int16_t> shorts(100);
  for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<int16_t>(static_cast<int>(i) * 37 % 200 - 90);
  shorts[61] = -32768;  // between the runs
  const SliceRange narrow = slice_range(SliceRuns{ColumnType::kInt16, shorts.data(), 3, 20, 30});
  int lo = 1 << 20, hi = -(1 << 20);
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 20; ++i) {
      lo = std::min<int>(lo, shorts[static_cast<size_t>(r * 30 + i)]);
      hi = std::max<int>(hi, shorts[static_cast<size_t>(r * 30 + i)]);
    }
  }
  EXPECT_TRUE(narrow.found);
  EXPECT_EQ(narrow.low, static_cast<float>(lo));
  EXPECT_EQ(narrow.high, static_cast<float>(hi));
}

TEST(SliceRange, CountEqualStopsPastEnough) {
  const uint8_t values[] = {5, 9, 9, 1, 9, 9, 9, 0};
  const SliceRuns runs{ColumnType::kUint8, values, 2, 3, 4};  // {5, 9, 9} and {9, 9, 9}
  EXPECT_EQ(count_equal(runs, 9.0f, 100), 5);
  EXPECT_EQ(count_equal(runs, 1.0f, 100), 0);
  EXPECT_LE(count_equal(runs, 9.0f, 1), 5);
  EXPECT_GT(count_equal(runs, 9.0f, 1), 1);
  EXPECT_EQ(runs.value_at(1, 2), 9.0f);
  EXPECT_EQ(runs.value_at(0, 0), 5.0f);
}

}  // namespace
