#include "shard/command_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "input/c_numbers.h"
#include "support/fixtures.h"

namespace {

TEST(FloatText, ShortestTextThatReadsBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } cases[] = {{10.9f, "10.9"},   {0.1f, "0.1"},     {-3.0f, "-3"},  {1e30f, "1e+30"}, {-0.0f, "-0"},
               {inf, "inf"},      {-inf, "-inf"},    {16777217.0f, "16777216"},
               {std::nextafter(1.0f, 2.0f), "1.0000001"}};
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text);
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "nan");
  // Every text reads back bit for bit.
  for (float v : {3.14159274f, 1.17549435e-38f, 1.4e-45f, 3.40282347e+38f, -2.5e-7f}) {
    const float back = parse_float(float_text(v).c_str());
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << float_text(v);
  }
}

TEST(CommandLine, WritesSixFieldsOrRefuses) {
  std::string line;
  ASSERT_TRUE(command_line(Entry{"a b/c.nii", make_feature(10.9f, -1, 0.5f, 2), "out/r 1"}, &line));
  EXPECT_EQ(line, "a b/c.nii\t10.9\t-1\t0.5\t2\tout/r 1\n");
  for (const Entry& bad : {Entry{"a\tb.nii", {}, "r"}, Entry{"a.nii", {}, "r\nx"}, Entry{"#a.nii", {}, "r"},
                           Entry{"a.nii", {}, "r\r"}, Entry{std::string(1990, 'a'), {}, "r"}}) {
    EXPECT_FALSE(command_line(bad, &line)) << bad.image_path.substr(0, 8) << bad.output_code;
  }
}

}  // namespace
