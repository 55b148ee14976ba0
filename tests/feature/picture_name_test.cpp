/*
 * Tests the picture names built from a feature's truncated position, both when written into a
 * caller's buffer and when returned as a string, along with the marker radius and the error line
 * printed for a picture that could not be written.
 */
#include "feature/picture_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/fixtures.h"

namespace {

// Each coordinate is truncated toward zero and padded to three digits; wider values are printed
// whole. For example, -3.7 gives -003 and 1234 gives 1234, ±1e30 saturate to the int32 limits, and
// NaN counts as 0.
TEST(PictureName, CoordinatesTruncateTowardZeroAndSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y, z;
    const char* name;
  } cases[] = {
      {10.9f, 20.2f, 3.0f, "_x010_y020_z003.pgm"},
      {-0.5f, 7.0f, 1234.0f, "_x000_y007_z1234.pgm"},
      {-3.7f, -1e30f, 1e30f, "_x-003_y-2147483648_z2147483647.pgm"},
      {nan, 0.99f, -12.5f, "_x000_y000_z-012.pgm"},
  };
  for (const Case& c : cases) {
    char name[400];
    const Feature f = make_feature(c.x, c.y, c.z, 1.0f);
    // The last argument is a suffix placed before .pgm; an empty one leaves the plain name.
    const int length = format_feature_file_name(name, sizeof name, "p", feature_position(f), "");
    EXPECT_EQ(std::string(name), std::string("p") + c.name);
    EXPECT_EQ(length, static_cast<int>(std::string(name).size()));
    EXPECT_EQ(feature_file_name("p", f), std::string("p") + c.name);
  }
  // The radius is 2 × scale truncated, so 0.4 gives 0.8 and then 0.
  EXPECT_EQ(feature_position(make_feature(0, 0, 0, 1.3f)).radius, 2);  // 2.6, not 2 x 1
  EXPECT_EQ(feature_position(make_feature(0, 0, 0, 0.4f)).radius, 0);
  EXPECT_EQ(feature_position(make_feature(0, 0, 0, 1e20f)).radius, INT32_MAX);
  EXPECT_EQ(feature_position(make_feature(0, 0, 0, nan)).radius, 0);
}

TEST(PictureName, LongNamesAreMeasuredAndReported) {
  const std::string prefix(450, 'p');
  char name[400];
  const FeaturePosition p = feature_position(make_feature(1, 2, 3, 1));
  const int length = format_feature_file_name(name, sizeof name, prefix.c_str(), p, "_zy");
  // The 22 characters are _x001_y002_z003 (15), _zy (3) and .pgm (4).
  EXPECT_EQ(length, 450 + 22);  // the whole name, although only 399 characters fit
  EXPECT_EQ(feature_file_name(prefix, make_feature(1, 2, 3, 1)), prefix + "_x001_y002_z003.pgm");
  // The report goes to standard output and carries the full name, not the truncated buffer.
  testing::internal::CaptureStdout();
  report_unwritten_picture(prefix.c_str(), p, "_zy");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: could not write feature image: " + prefix + "_x001_y002_z003_zy.pgm\n");
}

}  // namespace
