/*
 * Tests the float-to-grey helpers: find_extrema, output_float and write_float_as_pgm. Each float
 * test image comes from make_float_image, whose row padding holds huge values that would show up
 * in any result that read past a row. find_extrema must report the first row-major positions of
 * the smallest and largest finite values of one component. output_float must stretch that finite
 * range onto 0..255 with truncation and write a packed 8-bit destination. write_float_as_pgm must
 * write that stretch as a P5 file, or return 0 and create no file.
 */
#include "kelvora/eight_bit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// NaN and the two infinities are never counted in a range; the cases below use them to check that
// they are skipped.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A float image `width` wide whose rows are `values` cut into rows; each row is followed
// by two padding floats holding values that would win any range they leaked into.
void make_float_image(Image* image, int32_t width, const std::vector<float>& values) {
  // Integer division drops any partial row, so the values must fill whole rows and width must be
  // positive. For example, the NoRows case has 0 values and width 4, so height is 0.
  const int32_t height = static_cast<int32_t>(values.size()) / width;
  // Two spare floats per row, so a width of 3 gives a 20-byte stride.
  const int32_t stride = (width + 2) * 4;
  ASSERT_EQ(image->init(height, width, stride, 32), 1);
  for (int32_t r = 0; r < height; ++r) {
    float* row = reinterpret_cast<float*>(image->data + r * stride);
    for (int32_t c = 0; c < width; ++c) row[c] = values[static_cast<size_t>(r * width + c)];
    // Both padding values are finite and beyond every test value, so a scan that strays into the
    // padding would change the minimum or the maximum.
    row[width] = 1.0e30f;
    row[width + 1] = -1.0e30f;
  }
}

// ---------------------------------------------------------------------------------------
// find_extrema

struct ExtremaCase {
  const char* name;
  int32_t width;
  std::vector<float> values;
  // Expected return value of find_extrema: 1 when some finite pixel exists, otherwise 0.
  int found;
  // Written as {row, col, value}. When nothing is finite, the cases expect position (0, 0) with
  // that pixel's raw value, such as NaN, +inf or -inf.
  Extremum minimum;
  Extremum maximum;
};

void expect_extremum(const Extremum& actual, const Extremum& expected, const char* which) {
  EXPECT_EQ(actual.row, expected.row) << which;
  EXPECT_EQ(actual.col, expected.col) << which;
  // NaN never compares equal to itself, so an expected NaN can only be checked with isnan.
  if (std::isnan(expected.value)) {
    EXPECT_TRUE(std::isnan(actual.value)) << which;
  } else {
    EXPECT_EQ(actual.value, expected.value) << which;
  }
}

class FindExtrema : public ::testing::TestWithParam<ExtremaCase> {};

TEST_P(FindExtrema, GivesFirstPositionsOfTheFiniteRange) {
  const ExtremaCase& c = GetParam();
  Image image;
  make_float_image(&image, c.width, c.values);
  // Seeded with -9 so that a result find_extrema never writes cannot pass as a real answer.
  Extremum minimum{-9, -9, -9.0f};
  Extremum maximum{-9, -9, -9.0f};
  EXPECT_EQ(find_extrema(image, &minimum, &maximum, 0), c.found);
  expect_extremum(minimum, c.minimum, "minimum");
  expect_extremum(maximum, c.maximum, "maximum");
}

// A later equal value never replaces the first one. In RepeatsKeepTheFirst, -4 sits at (1,0) and
// (2,0), and (1,0) is expected. In SeedIsBothExtremes, the first finite pixel, 6 at (0,2), is both
// the minimum and the maximum, because the later 6s are only equal to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindExtrema,
    ::testing::Values(
        ExtremaCase{"Crossed", 2, {3, 1, 1, 3}, 1, {0, 1, 1}, {0, 0, 3}},
        ExtremaCase{"RepeatsKeepTheFirst", 3, {5, 2, 9, -4, 7, 9, -4, 0, 1}, 1, {1, 0, -4},
                    {0, 2, 9}},
        ExtremaCase{"LastPixel", 4, {2, 3, 4, 5, 6, 7, 8, 9}, 1, {0, 0, 2}, {1, 3, 9}},
        ExtremaCase{"NanFirst", 3, {kNan, 2, 8, 1, kNan, 8}, 1, {1, 0, 1}, {0, 2, 8}},
        ExtremaCase{"SeedIsBothExtremes", 3, {kNan, kNan, 6, 6, 6, 6}, 1, {0, 2, 6}, {0, 2, 6}},
        ExtremaCase{"InfinitiesIgnored", 3, {kInf, -kInf, 4, -2, kNan, 6}, 1, {1, 0, -2},
                    {1, 2, 6}},
        ExtremaCase{"NanOnly", 2, {kNan, kNan, kNan, kNan}, 0, {0, 0, kNan}, {0, 0, kNan}},
        ExtremaCase{"InfinitiesOnly", 2, {kInf, -kInf}, 0, {0, 0, kInf}, {0, 0, kInf}},
        ExtremaCase{"NegativeInfinityFirst", 1, {-kInf, kNan, kInf}, 0, {0, 0, -kInf},
                    {0, 0, -kInf}}),
    [](const ::testing::TestParamInfo<ExtremaCase>& case_info) { return std::string(case_info.param.name); });

// An image with no rows, with a null buffer, or with zero width returns 0 and zeroes both results.
// By contrast, an image whose pixels are all non-finite reports its first pixel's value.
TEST(FindExtremaNoPixels, GivesZeroWithoutReading) {
  Image no_rows;
  no_rows.init(0, 4, 16, 32);
  Image no_buffer;
  no_buffer.view(3, 4, 16, 32, nullptr);
  Image zero_width;
  std::vector<float> pixels(6, 5.0f);
  // The buffer here is real, but zero width means no pixel may be read from it.
  zero_width.view(2, 0, 12, 32, reinterpret_cast<uint8_t*>(pixels.data()));
  for (const Image* image : {&no_rows, &no_buffer, &zero_width}) {
    Extremum minimum{-9, -9, -9.0f};
    Extremum maximum{-9, -9, -9.0f};
    EXPECT_EQ(find_extrema(*image, &minimum, &maximum, 0), 0);
    expect_extremum(minimum, {0, 0, 0.0f}, "minimum");
    expect_extremum(maximum, {0, 0, 0.0f}, "maximum");
  }
}

TEST(FindExtremaComponents, ReadsTheChosenFloatOfEachPixel) {
  // Two floats per pixel, 3 pixels wide and 2 high; component 1 holds the interesting ones.
  std::vector<float> pixels = {100, 4, -100, 8, 50, 2, -50, 9, 0, 2, 7, 3};
  Image image;
  // With 64 bits per pixel, each pixel holds two floats, and the stride is 3 * 8 = 24 bytes.
  // Component 1 reads 4, 8, 2 in row 0 and 9, 2, 3 in row 1. The minimum 2 appears first at (0,2),
  // and the maximum 9 is at (1,0).
  image.view(2, 3, 24, 64, reinterpret_cast<uint8_t*>(pixels.data()));
  Extremum minimum;
  Extremum maximum;
  EXPECT_EQ(find_extrema(image, &minimum, &maximum, 1), 1);
  expect_extremum(minimum, {0, 2, 2}, "minimum");
  expect_extremum(maximum, {1, 0, 9}, "maximum");
}

// ---------------------------------------------------------------------------------------
// output_float

struct StretchCase {
  const char* name;
  int32_t width;
  std::vector<float> values;
  // Expected destination bytes in row-major order. Only this many bytes are compared.
  std::vector<uint8_t> greys;
};

class OutputFloat : public ::testing::TestWithParam<StretchCase> {};

TEST_P(OutputFloat, StretchesOntoGreyLevels) {
  const StretchCase& c = GetParam();
  Image source;
  make_float_image(&source, c.width, c.values);
  Image grey;
  // The destination must come back packed: stride equal to width, and 8 bits per pixel.
  ASSERT_EQ(output_float(source, &grey, 0), 1);
  ASSERT_EQ(grey.width, source.width);
  ASSERT_EQ(grey.height, source.height);
  ASSERT_EQ(grey.stride, source.width);
  ASSERT_EQ(grey.bits_per_pixel, 8);
  EXPECT_EQ(std::vector<uint8_t>(grey.data, grey.data + c.greys.size()), c.greys);
}

// The expected grey is (v - min) * 255 / (max - min), truncated. For example, MinusOneToOne gives
// 1 * 255 / 2 = 127.5, which becomes 127. A zero range gives 0. Among non-finite values, NaN and
// -inf give 0 and +inf gives 255, except that every pixel is 0 when nothing is finite.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFloat,
    ::testing::Values(
        StretchCase{"ZeroToOne", 3, {0, 0.5f, 1}, {0, 127, 255}},
        StretchCase{"MinusOneToOne", 1, {-1, 0, 1}, {0, 127, 255}},
        StretchCase{"Constant", 2, {7, 7, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0}},
        // 2 * 255 / 7 = 72.86: truncated, not rounded.
        StretchCase{"Truncates", 3, {2, 0, 7, 7, 2, 0}, {72, 0, 255, 255, 72, 0}},
        // 0.02f of 0.1f is 50.99999810 in double but exactly 51 in float arithmetic.
        StretchCase{"DoublePrecision", 3, {0, 0.02f, 0.1f}, {0, 50, 255}},
        // 0.3f * (255 / 0.3f) is 254.99999999999997: the division must come last.
        StretchCase{"DividesLast", 2, {0.3f, 0}, {255, 0}},
        // The range exceeds the float range; in double it is 6e38 and the middle is 127.5.
        StretchCase{"WideRange", 3, {-3.0e38f, 0, 3.0e38f}, {0, 127, 255}},
        StretchCase{"NonFinite", 5, {kNan, 0, kInf, 10, -kInf}, {0, 0, 255, 255, 0}},
        StretchCase{"ConstantWithInfinity", 3, {5, kInf, 5}, {0, 255, 0}},
        StretchCase{"NothingFinite", 2, {kInf, kNan, -kInf, kInf}, {0, 0, 0, 0}},
        StretchCase{"NoRows", 4, {}, {}}),
    [](const ::testing::TestParamInfo<StretchCase>& case_info) { return std::string(case_info.param.name); });

TEST(OutputFloatGeometry, DestinationIsPackedWhateverTheSourceStride) {
  // A 3 x 2 rectangle at row 1, column 1 of a 5 x 4 parent whose other pixels lie far
  // outside the rectangle's range.
  Image parent;
  // A packed 5 x 4 float parent, so its stride is 20 bytes.
  ASSERT_EQ(parent.init(4, 5, 5 * 4, 32), 1);
  float* all = reinterpret_cast<float*>(parent.data);
  // The pixels around the rectangle alternate between +1000 and -1000, so any of them that were
  // read would stretch the result.
  for (int i = 0; i < 20; ++i) all[i] = (i % 2 == 0) ? 1000.0f : -1000.0f;
  const float inside[2][3] = {{10, 20, 30}, {40, 50, 60}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) all[(r + 1) * 5 + c + 1] = inside[r][c];
  }
  Image rectangle;
  // The view starts one row and one float into the parent and keeps the parent's 20-byte stride.
  rectangle.view(2, 3, parent.stride, 32, parent.data + 1 * parent.stride + 1 * 4);

  Image grey;
  ASSERT_EQ(output_float(rectangle, &grey, 0), 1);
  EXPECT_EQ(grey.width, 3);
  EXPECT_EQ(grey.height, 2);
  EXPECT_EQ(grey.stride, 3);
  EXPECT_EQ(grey.capacity, 6);
  EXPECT_EQ(std::vector<uint8_t>(grey.data, grey.data + 6),
            (std::vector<uint8_t>{0, 51, 102, 153, 204, 255}));
}

TEST(OutputFloatGeometry, ReusesALargeEnoughDestination) {
  Image source;
  make_float_image(&source, 2, {1, 2, 3, 4, 5, 6});
  Image grey;
  // A 1000-byte 8-bit buffer, far more than the 6 bytes the result needs.
  ASSERT_EQ(grey.init(10, 100, 100, 8), 1);
  uint8_t* buffer = grey.data;
  ASSERT_EQ(output_float(source, &grey, 0), 1);
  // A buffer that is large enough is kept, and its capacity stays at 1000, while the stride
  // shrinks to the packed width of 2.
  EXPECT_EQ(grey.data, buffer);
  EXPECT_EQ(grey.capacity, 1000);
  EXPECT_EQ(grey.stride, 2);
  EXPECT_EQ(std::vector<uint8_t>(grey.data, grey.data + 6),
            (std::vector<uint8_t>{0, 51, 102, 153, 204, 255}));
}

TEST(OutputFloatGeometry, RefusedDestinationIsReported) {
  // Never read: the destination is refused before the source is looked at.
  Image source;
  // A 70000 x 70000 grey destination needs 4.9e9 bytes, which is beyond the 2^31 - 1 an allocation
  // may take, so it is refused.
  source.view(70000, 70000, 280000, 32, nullptr);
  Image grey;
  ::testing::internal::CaptureStdout();
  const int result = output_float(source, &grey, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: output_float() cannot allocate image.\n");
  EXPECT_EQ(result, 0);
  // After the refusal the destination still holds the requested geometry, but it has no buffer and
  // a capacity of 0.
  EXPECT_EQ(grey.width, 70000);
  EXPECT_EQ(grey.height, 70000);
  EXPECT_EQ(grey.stride, 70000);
  EXPECT_EQ(grey.data, nullptr);
  EXPECT_EQ(grey.capacity, 0);
}

// ---------------------------------------------------------------------------------------
// write_float_as_pgm

class WriteFloatAsPgm : public ::testing::Test {
 protected:
  // Every test writes into this directory, so it must exist.
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  int entries() const { return static_cast<int>(list_directory(dir_).size()); }
  TempDir temp_;
  // temp_ is declared first, so it is built before this reference binds to its path.
  const std::string& dir_ = temp_.path();
};

TEST_F(WriteFloatAsPgm, WritesTheStretchedPicture) {
  Image source;
  make_float_image(&source, 3, {-2, 0, 2, 1, -1, 0.5f});
  const std::string name = dir_ + "/panel.pgm";
  EXPECT_EQ(write_float_as_pgm(source, name.c_str(), 0), 1);
  const std::string bytes = read_file_bytes(name);
  const unsigned char greys[] = {0, 127, 255, 191, 63, 159};
  // The range is -2..2. So 0 gives 2 * 255 / 4 = 127.5, which becomes 127; 1 gives 191.25, which
  // becomes 191; and 0.5 gives 159.375, which becomes 159.
  EXPECT_EQ(bytes, std::string("P5\n3 2\n255\n") + std::string(greys, greys + 6));
}

TEST_F(WriteFloatAsPgm, UnwritablePicturesGiveZeroAndNoFile) {
  Image source;
  make_float_image(&source, 2, {1, 2, 3, 4});
  const std::string missing_dir = dir_ + "/missing/panel.pgm";
  EXPECT_EQ(write_float_as_pgm(source, nullptr, 0), 0);
  EXPECT_EQ(write_float_as_pgm(source, missing_dir.c_str(), 0), 0);
  EXPECT_EQ(write_float_as_pgm(source, "/dev/full", 0), 0);
  // A null name, a missing directory and a full device all give 0, and none of them leaves a file
  // behind.
  EXPECT_EQ(entries(), 0);
  struct stat status;
  ASSERT_EQ(stat("/dev/full", &status), 0);
  // Writing to /dev/full must not replace it; it must still be a character device.
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(WriteFloatAsPgm, RefusedConversionCreatesNoFile) {
  Image source;
  source.view(70000, 70000, 280000, 32, nullptr);
  const std::string name = dir_ + "/huge.pgm";
  ::testing::internal::CaptureStdout();
  // A refused conversion prints the output_float message and returns 0 before any file is created.
  EXPECT_EQ(write_float_as_pgm(source, name.c_str(), 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: output_float() cannot allocate image.\n");
  EXPECT_EQ(entries(), 0);
}

}  // namespace
