// The run-only deflater against libdeflate's decompressor: every input comes back byte for
// byte from a stream no longer than the bound, across run lengths at deflate's limits,
// block edges, no runs at all and frequencies skewed enough to need the code lengths cut.
#include "image/run_deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct DeflateCase {
  const char* name;
  Bytes input;
};

void PrintTo(const DeflateCase& c, std::ostream* os) { *os << c.name; }

Bytes repeated(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Runs of every length from 1 to 600 of alternating values.
Bytes every_run_length() {
  Bytes bytes;
  for (size_t run = 1; run <= 600; ++run) bytes.insert(bytes.end(), run, static_cast<uint8_t>(run % 2 == 0 ? 7 : 200));
  return bytes;
}

// Symbol k appearing fib(k) times, shuffled: a Huffman tree of about 25 levels, beyond
// deflate's 15.
Bytes fibonacci_frequencies() {
  Bytes bytes;
  uint64_t a = 1;
  uint64_t b = 1;
  for (uint8_t symbol = 0; symbol < 25; ++symbol) {
    bytes.insert(bytes.end(), a, symbol);
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(bytes.begin(), bytes.end(), std::mt19937(3));
  return bytes;
}

// A run of zeros across the edge of the first block, in noise.
Bytes run_across_blocks() {
  Bytes bytes = noise(3 * kRunDeflateBlock, 5);
  std::fill(bytes.begin() + kRunDeflateBlock - 300, bytes.begin() + kRunDeflateBlock + 300, 0);
  return bytes;
}

class RunDeflateTest : public testing::TestWithParam<DeflateCase> {};

TEST_P(RunDeflateTest, InflatesToTheInputWithinTheBound) {
  const Bytes& input = GetParam().input;
  std::vector<uint16_t> tokens(kRunDeflateBlock);
  const size_t bound = run_deflate_bound(input.size());
  Bytes stream(bound);
  const size_t size = run_deflate_zlib(input.data(), input.size(), stream.data(), tokens.data());
  // The last 8 bytes of the bound are room the bit writer stores into, never stream.
  ASSERT_LE(size, bound - 8);

  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  ASSERT_NE(inflater, nullptr);
  Bytes output(input.size() + 1);
  size_t read = 0;
  size_t written = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(inflater, stream.data(), size, output.data(), output.size(), &read, &written);
  libdeflate_free_decompressor(inflater);
  ASSERT_EQ(result, LIBDEFLATE_SUCCESS);
  EXPECT_EQ(read, size);
  output.resize(written);
  EXPECT_TRUE(output == input);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RunDeflateTest,
    testing::Values(DeflateCase{"Empty", {}}, DeflateCase{"OneByte", {42}}, DeflateCase{"TwoEqual", {9, 9}},
                    DeflateCase{"ThreeEqual", {9, 9, 9}}, DeflateCase{"FourEqual", {9, 9, 9, 9}},
                    DeflateCase{"LongestMatchAndOne", repeated(259, 0)},
                    DeflateCase{"LongestMatchAndTwo", repeated(260, 0)},
                    DeflateCase{"LongestMatchAndThree", repeated(261, 0)},
                    DeflateCase{"ManyBlocksOfZeros", repeated(5 * kRunDeflateBlock + 17, 0)},
                    DeflateCase{"EveryRunLength", every_run_length()},
                    DeflateCase{"NoiseOverBlocks", noise(2 * kRunDeflateBlock + 1, 1)},
                    DeflateCase{"RunAcrossBlocks", run_across_blocks()},
                    DeflateCase{"FibonacciFrequencies", fibonacci_frequencies()}),
    [](const testing::TestParamInfo<DeflateCase>& param) { return std::string(param.param.name); });

}  // namespace
