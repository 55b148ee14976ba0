#include "input/c_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

TEST(ShortestFloatText, IsTheShortestTextThatReadsBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {10.9f, "10.9"},  // not 10.8999996
      {0.1f, "0.1"},
      {-3.0f, "-3"},
      {120.0f, "120"},  // whole numbers whole, not 1.2e+02
      {123456.0f, "123456"},
      {1e7f, "1e+07"},  // where that is shorter
      {-0.5f, "-0.5"},
      {1.125f, "1.125"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {16777217.0f, "16777216"},  // the float nearest to it
      {1e30f, "1e+30"},
      {2.5e-7f, "2.5e-07"},
      {std::nextafter(1.0f, 2.0f), "1.0000001"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_float_text(c.value), c.text) << c.text;
}

TEST(ShortestFloatText, ReadsBackBitForBit) {
  for (float v : {3.14159274f, 1.0f / 3.0f, 123456.789f, -7.25e-5f, 1.17549435e-38f, 1.4e-45f,
                  3.40282347e+38f, -2.5e-7f, 20.2f, 4096.5f}) {
    const float back = parse_float(shortest_float_text(v).c_str());
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << shortest_float_text(v);
  }
  // Every float of a wide sweep of magnitudes, step by step through the bits.
  for (uint32_t bits = 0x00000001u; bits < 0x7f800000u; bits += 0x00012345u) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    const float back = parse_float(shortest_float_text(v).c_str());
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << shortest_float_text(v);
  }
}

}  // namespace
