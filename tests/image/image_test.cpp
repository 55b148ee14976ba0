/*
 * Tests Image buffer ownership and PNM output. init allocates exactly height * stride bytes,
 * reuses a buffer that is big enough, and treats a non-positive product as an empty image. A
 * product beyond 2^31 - 1 fails and drops the buffer, though the requested geometry is still
 * stored. view borrows memory (capacity 0), which release leaves alone. write_pnm chooses the
 * format by depth: P5 for 8 and 16 bits (low bytes only), P6 or text P3 for 24 bits, and
 * little-endian P8 for 32 bits. It skips stride padding, writes only a header for an empty image,
 * and returns 0 on an unknown depth, a missing buffer or a failed write. write_pnm_file writes
 * binary output and, when it fails, leaves any old file whole and no new or temporary file behind.
 */
#include "kelvora/image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// ---------------------------------------------------------------------------------------
// Buffer ownership

void expect_geometry(const Image& image, int32_t width, int32_t height, int32_t stride,
                     int32_t bits) {
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_EQ(image.stride, stride);
  EXPECT_EQ(image.bits_per_pixel, bits);
}

// A default image has zero geometry and no buffer, and calling release twice on it is harmless.
TEST(ImageBuffer, ConstructedImageIsEmptyAndReleasesSafelyTwice) {
  Image image;
  expect_geometry(image, 0, 0, 0, 0);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.capacity, 0);
  image.release();
  image.release();
  EXPECT_EQ(image.data, nullptr);
}

TEST(ImageBuffer, InitAllocatesExactlyAndReusesLargeEnoughBuffers) {
  Image image;
  // 10 rows of an 80-byte stride need exactly 800 bytes.
  ASSERT_EQ(image.init(10, 20, 80, 32), 1);
  expect_geometry(image, 20, 10, 80, 32);
  EXPECT_EQ(image.capacity, 800);
  ASSERT_NE(image.data, nullptr);
  for (int i = 0; i < 800; ++i) image.data[i] = static_cast<uint8_t>(i * 7);
  uint8_t* first = image.data;

  // The new shape needs 10 * 40 = 400 bytes, which fits in 800, so the buffer and its old contents
  // are kept and nothing is cleared.
  ASSERT_EQ(image.init(10, 40, 40, 8), 1);
  expect_geometry(image, 40, 10, 40, 8);
  EXPECT_EQ(image.capacity, 800);
  EXPECT_EQ(image.data, first);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(image.data[i], static_cast<uint8_t>(i * 7)) << i;

  // This shape needs 30 * 80 = 2400 bytes, more than the 800 held, so init allocates a new buffer
  // of exactly that size.
  ASSERT_EQ(image.init(30, 20, 80, 32), 1);
  expect_geometry(image, 20, 30, 80, 32);
  EXPECT_EQ(image.capacity, 2400);
  ASSERT_NE(image.data, nullptr);
  std::memset(image.data, 0x5A, 2400);  // the whole buffer must be ours (sanitizer run)

  // release frees the buffer but leaves the geometry as it was.
  image.release();
  expect_geometry(image, 20, 30, 80, 32);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.capacity, 0);
}

TEST(ImageBuffer, ReserveGrowsOnlyForLargerRequests) {
  Image image;
  ASSERT_EQ(image.reserve(100), 1);
  EXPECT_EQ(image.capacity, 100);
  uint8_t* first = image.data;
  struct Step {
    int32_t bytes;
    int32_t capacity;
  };
  // A request that equals, is smaller than, is zero or is negative against the capacity keeps the
  // same buffer.
  const Step keeps[] = {{100, 100}, {57, 100}, {0, 100}, {-5, 100}};
  for (const Step& step : keeps) {
    EXPECT_EQ(image.reserve(step.bytes), 1) << step.bytes;
    EXPECT_EQ(image.capacity, step.capacity) << step.bytes;
    EXPECT_EQ(image.data, first) << step.bytes;
  }
  // Growth is exact: one byte more than the capacity gives a capacity of 101. The memset below
  // then touches every one of those bytes.
  ASSERT_EQ(image.reserve(101), 1);
  EXPECT_EQ(image.capacity, 101);
  std::memset(image.data, 1, 101);
}

// A non-positive product allocates nothing, succeeds and stores the geometry unchanged.
struct EmptyInit {
  int32_t height, width, stride, bits;
};

class ImageEmptyInit : public ::testing::TestWithParam<EmptyInit> {};

TEST_P(ImageEmptyInit, SucceedsWithoutBuffer) {
  const EmptyInit c = GetParam();
  Image image;
  EXPECT_EQ(image.init(c.height, c.width, c.stride, c.bits), 1);
  expect_geometry(image, c.width, c.height, c.stride, c.bits);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.capacity, 0);
}

// The products 0 * 80, 7 * 0, -3 * 15 and 9 * -16 are all non-positive.
INSTANTIATE_TEST_SUITE_P(NonPositiveSizes, ImageEmptyInit,
                         ::testing::Values(EmptyInit{0, 20, 80, 32}, EmptyInit{7, 0, 0, 8},
                                           EmptyInit{-3, 5, 15, 24},
                                           EmptyInit{9, 4, -16, 32}));

// height x stride beyond 2^31 - 1 is a refused allocation, also where a 32-bit product
// would wrap to something small or negative.
struct OversizedInit {
  int32_t height, stride;
};

class ImageOversizedInit : public ::testing::TestWithParam<OversizedInit> {};

TEST_P(ImageOversizedInit, FailsAndDropsTheOwnedBuffer) {
  const OversizedInit c = GetParam();
  Image image;
  // The image starts with an owned 60-byte buffer, which the failing init must let go.
  ASSERT_EQ(image.init(3, 5, 20, 32), 1);
  EXPECT_EQ(image.init(c.height, 11, c.stride, 32), 0);
  expect_geometry(image, 11, c.height, c.stride, 32);
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.capacity, 0);
}

INSTANTIATE_TEST_SUITE_P(Products, ImageOversizedInit,
                         ::testing::Values(OversizedInit{70000, 280000},      // 19.6e9
                                           OversizedInit{65536, 65537},       // wraps to 65536
                                           OversizedInit{2, 1073741824},      // 2^31 exactly
                                           OversizedInit{-70000, -70000}));  // 4.9e9

TEST(ImageBuffer, ViewFreesTheOwnedBufferAndReleaseLeavesViewedMemory) {
  // A parent of 6 rows with 9 bytes each; the view below starts at row 1, column 2.
  std::vector<uint8_t> parent(6 * 9);
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<uint8_t>(i + 1);
  Image image;
  ASSERT_EQ(image.init(4, 4, 16, 32), 1);  // a leak of this buffer fails the sanitizer run
  uint8_t* pixels = parent.data() + 9 + 2;
  EXPECT_EQ(image.view(3, 4, 9, 8, pixels), 1);
  expect_geometry(image, 4, 3, 9, 8);
  EXPECT_EQ(image.data, pixels);
  // A capacity of 0 marks the memory as borrowed, even though the data pointer is set.
  EXPECT_EQ(image.capacity, 0);

  image.release();
  EXPECT_EQ(image.data, nullptr);
  EXPECT_EQ(image.capacity, 0);
  // release clears the pointer without freeing or changing the parent's bytes.
  for (size_t i = 0; i < parent.size(); ++i) ASSERT_EQ(parent[i], static_cast<uint8_t>(i + 1));
}

TEST(ImageBuffer, InitOfAViewAllocatesOnlyWhenItNeedsBytes) {
  std::vector<uint8_t> parent(5 * 7, 0xC3);
  Image image;
  image.view(5, 7, 7, 8, parent.data());

  // A zero product needs no bytes, so the borrowed pointer is left in place.
  ASSERT_EQ(image.init(0, 3, 3, 8), 1);
  EXPECT_EQ(image.data, parent.data());
  EXPECT_EQ(image.capacity, 0);

  // 2 * 3 = 6 bytes exceed the capacity of 0, so init allocates its own buffer rather than writing
  // into the parent.
  ASSERT_EQ(image.init(2, 3, 3, 8), 1);
  EXPECT_EQ(image.capacity, 6);
  ASSERT_NE(image.data, nullptr);
  EXPECT_NE(image.data, parent.data());
  std::memset(image.data, 0x11, 6);
  for (uint8_t byte : parent) ASSERT_EQ(byte, 0xC3);
}

// ---------------------------------------------------------------------------------------
// Writing to a stream

// Collects what write_pnm puts on a stream.
struct Written {
  int result;
  std::string bytes;
};

Written write_to_memory(const Image& image, int binary) {
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream gathers the output in a malloc'd buffer. buffer and size are only sure to be
  // current after fclose, so they are read after it and the buffer is freed last.
  FILE* stream = open_memstream(&buffer, &size);
  Written written{image.write_pnm(stream, binary), std::string()};
  std::fclose(stream);
  written.bytes.assign(buffer, size);
  std::free(buffer);
  return written;
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Fills an owned image row by row from `rows` (each row's pixel bytes); the bytes between
// a row's pixels and the next row hold 0xEE so a writer that sends them shows up.
void fill_rows(Image* image, const std::vector<std::string>& rows) {
  // Fills the whole buffer, padding included, before the row bytes are copied over it.
  std::memset(image->data, 0xEE, static_cast<size_t>(image->capacity));
  for (size_t r = 0; r < rows.size(); ++r) {
    std::memcpy(image->data + r * static_cast<size_t>(image->stride), rows[r].data(),
                rows[r].size());
  }
}

TEST(WritePnm, EightBitRowsSkipTheStridePadding) {
  Image image;
  // A stride of 4 leaves one padding byte after each 3-pixel row.
  ASSERT_EQ(image.init(2, 3, 4, 8), 1);
  fill_rows(&image, {bytes_of({10, 200, 30}), bytes_of({0, 255, 77})});
  const std::string expected = std::string("P5\n3 2\n255\n") + bytes_of({10, 200, 30, 0, 255, 77});
  // For 8-bit images, text mode gives the same binary P5 output as binary mode.
  for (int binary : {1, 0}) {
    const Written w = write_to_memory(image, binary);
    EXPECT_EQ(w.result, 1) << binary;
    EXPECT_EQ(w.bytes, expected) << binary;
  }
}

TEST(WritePnm, SixteenBitSamplesAreTheirLowBytes) {
  Image image;
  ASSERT_EQ(image.init(2, 3, 8, 16), 1);
  const uint16_t values[2][3] = {{0x1234, 0xABCD, 0x00FF}, {0xFF00, 0x0001, 0x8081}};
  std::memset(image.data, 0xEE, 16);
  for (int r = 0; r < 2; ++r) std::memcpy(image.data + r * 8, values[r], 6);
  // Only the low byte of each 16-bit sample is written; for example, 0x1234 becomes 0x34.
  const std::string expected =
      std::string("P5\n3 2\n255\n") + bytes_of({0x34, 0xCD, 0xFF, 0x00, 0x01, 0x81});
  for (int binary : {1, 0}) {
    const Written w = write_to_memory(image, binary);
    EXPECT_EQ(w.result, 1) << binary;
    EXPECT_EQ(w.bytes, expected) << binary;
  }
}

TEST(WritePnm, SixteenBitRowsLongerThanOneChunk) {
  const int32_t width = 5000;
  Image image;
  // 5000 samples plus 6 padding bytes give a stride of 10006.
  ASSERT_EQ(image.init(2, width, width * 2 + 6, 16), 1);
  std::string expected = "P5\n5000 2\n255\n";
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      // OR-ing in 0x4200 keeps every high byte non-zero, so a writer that sent high bytes would
      // not match. For example, c = 1 and r = 1 give 0x4226, and only 0x26 is expected.
      const uint16_t v = static_cast<uint16_t>((c * 31 + r * 7) | 0x4200);
      std::memcpy(image.data + r * image.stride + c * 2, &v, 2);
      expected.push_back(static_cast<char>(v & 0xFF));
    }
  }
  const Written w = write_to_memory(image, 1);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.bytes, expected);
}

TEST(WritePnm, TwentyFourBitBinaryIsP6) {
  Image image;
  // Two 3-byte pixels in a 7-byte stride leave one padding byte per row.
  ASSERT_EQ(image.init(2, 2, 7, 24), 1);
  fill_rows(&image, {bytes_of({1, 2, 3, 4, 5, 6}), bytes_of({250, 9, 8, 7, 128, 0})});
  const Written w = write_to_memory(image, 1);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.bytes,
            std::string("P6\n2 2\n255\n") + bytes_of({1, 2, 3, 4, 5, 6, 250, 9, 8, 7, 128, 0}));
}

TEST(WritePnm, TwentyFourBitTextIsP3OnTheHeaderLine) {
  Image pixel;
  ASSERT_EQ(pixel.init(1, 1, 3, 24), 1);
  fill_rows(&pixel, {bytes_of({1, 2, 3})});
  Written w = write_to_memory(pixel, 0);
  EXPECT_EQ(w.result, 1);
  // In text mode, every sample is written in decimal followed by one space. Everything goes on the
  // line after the header, with no final newline.
  EXPECT_EQ(w.bytes, "P3\n1 1\n255\n1 2 3 ");

  Image image;
  ASSERT_EQ(image.init(2, 2, 8, 24), 1);
  fill_rows(&image, {bytes_of({0, 255, 10, 200, 7, 99}), bytes_of({128, 1, 2, 3, 4, 5})});
  w = write_to_memory(image, 0);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.bytes, "P3\n2 2\n255\n0 255 10 200 7 99 128 1 2 3 4 5 ");
}

// Little-endian bytes of a float, built from its bit pattern rather than memory order.
std::string little_endian(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  std::string s;
  // Takes the bytes from the bit pattern, lowest first, so the result is little-endian on any
  // host.
  for (int shift = 0; shift < 32; shift += 8) s.push_back(static_cast<char>((bits >> shift) & 0xFF));
  return s;
}

TEST(WritePnm, FloatImageIsACompleteP8Picture) {
  Image image;
  ASSERT_EQ(image.init(3, 2, 12, 32), 1);
  std::memset(image.data, 0xEE, 36);
  // The values -0.0 and 0.1 check that the float bits are copied exactly, not reformatted. The 4
  // padding bytes per row must be skipped.
  const float values[3][2] = {{1.5f, -2.0f}, {0.1f, 3.0e7f}, {-0.0f, 255.0f}};
  // The P8 header uses 0 where the other formats have a maxval of 255.
  std::string expected = "P8\n2 3\n0\n";
  for (int r = 0; r < 3; ++r) {
    std::memcpy(image.data + r * 12, values[r], 8);
    for (float v : values[r]) expected += little_endian(v);
  }
  for (int binary : {1, 0}) {
    const Written w = write_to_memory(image, binary);
    EXPECT_EQ(w.result, 1) << binary;
    EXPECT_EQ(w.bytes, expected) << binary;
  }
}

struct HeaderOnly {
  int32_t bits;
  int32_t height;
  int32_t width;
  int binary;
  const char* header;
};

class WritePnmHeaderOnly : public ::testing::TestWithParam<HeaderOnly> {};

TEST_P(WritePnmHeaderOnly, ImagesWithoutPixelsGiveTheHeaderAlone) {
  const HeaderOnly c = GetParam();
  Image image;
  // The stride is the packed row size, width * bits / 8. A zero height or width makes the product
  // 0, so no buffer is allocated.
  ASSERT_EQ(image.init(c.height, c.width, c.width * c.bits / 8, c.bits), 1);
  const Written w = write_to_memory(image, c.binary);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.bytes, c.header);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, WritePnmHeaderOnly,
    ::testing::Values(HeaderOnly{8, 0, 5, 1, "P5\n5 0\n255\n"},
                      HeaderOnly{16, 0, 6, 1, "P5\n6 0\n255\n"},
                      HeaderOnly{24, 0, 7, 1, "P6\n7 0\n255\n"},
                      HeaderOnly{24, 0, 7, 0, "P3\n7 0\n255\n"},
                      HeaderOnly{32, 0, 8, 1, "P8\n8 0\n0\n"},
                      HeaderOnly{8, 4, 0, 1, "P5\n0 4\n255\n"}));

// Depths 0, 12 and 64 are not written at all, not even as a header, and return 0.
TEST(WritePnm, OtherDepthsWriteNothing) {
  for (int32_t bits : {0, 12, 64}) {
    Image image;
    ASSERT_EQ(image.init(2, 2, 16, bits), 1);
    std::memset(image.data, 0, 32);
    for (int binary : {1, 0}) {
      const Written w = write_to_memory(image, binary);
      EXPECT_EQ(w.result, 0) << bits;
      EXPECT_EQ(w.bytes, "") << bits;
    }
  }
}

TEST(WritePnm, ImageWithoutItsBufferWritesNothing) {
  Image image;
  // 70000 * 70000 = 4.9e9 bytes is refused, so the image keeps its geometry but has no buffer.
  ASSERT_EQ(image.init(70000, 70000, 70000, 8), 0);
  const Written w = write_to_memory(image, 1);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.bytes, "");
}

TEST(WritePnm, FailedStreamWriteGivesZero) {
  for (int32_t bits : {8, 16, 24, 32}) {
    Image image;
    ASSERT_EQ(image.init(3, 4, 16, bits), 1);
    std::memset(image.data, 0x21, 48);
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // With no buffering, each write to /dev/full fails at once rather than only when the stream is
    // closed.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(image.write_pnm(full, 1), 0) << bits;
    EXPECT_EQ(image.write_pnm(full, 0), 0) << bits;
    std::fclose(full);
  }
}

// ---------------------------------------------------------------------------------------
// Writing to a file

class WritePnmFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    // A stride of 5 leaves two padding bytes after each 3-byte row.
    ASSERT_EQ(picture_.init(2, 3, 5, 8), 1);
    fill_rows(&picture_, {bytes_of({9, 8, 7}), bytes_of({60, 50, 40})});
  }
  std::string path(const char* name) { return dir_ + "/" + name; }
  bool dir_is_empty() const { return list_directory(dir_).empty(); }

  TempDir temp_;
  // temp_ is declared before this reference, so the path exists when the reference binds to it.
  const std::string& dir_ = temp_.path();
  Image picture_;
  const std::string expected_ = std::string("P5\n3 2\n255\n") + bytes_of({9, 8, 7, 60, 50, 40});
};

TEST_F(WritePnmFile, WritesTheBinaryPictureOverAnyOldContents) {
  const std::string name = path("out.pgm");
  {
    std::ofstream old(name, std::ios::binary);
    // 300 bytes, more than the new picture, so the check below shows that the old file is
    // truncated, not just overwritten at the start.
    old << std::string(300, 'x');
  }
  EXPECT_EQ(picture_.write_pnm_file(name.c_str()), 1);
  EXPECT_EQ(read_file_bytes(name), expected_);
}

TEST_F(WritePnmFile, NullNameTouchesNoFile) {
  EXPECT_EQ(picture_.write_pnm_file(nullptr), 0);
  EXPECT_TRUE(dir_is_empty());
}

TEST_F(WritePnmFile, MissingDirectoryGivesZero) {
  const std::string name = dir_ + "/no-such-dir/out.pgm";
  EXPECT_EQ(picture_.write_pnm_file(name.c_str()), 0);
  EXPECT_TRUE(dir_is_empty());
}

TEST_F(WritePnmFile, IncompletePictureLeavesNoFile) {
  Image unsupported;
  ASSERT_EQ(unsupported.init(2, 2, 8, 12), 1);
  std::memset(unsupported.data, 0, 16);
  Image without_buffer;
  // 70000 * 70000 bytes is over the limit, so init fails and leaves the image without a buffer.
  ASSERT_EQ(without_buffer.init(70000, 70000, 70000, 8), 0);
  const std::string first = path("unsupported.pgm");
  const std::string second = path("without-buffer.pgm");
  {
    std::ofstream old(second, std::ios::binary);
    old << "old";
  }
  EXPECT_EQ(unsupported.write_pnm_file(first.c_str()), 0);
  EXPECT_EQ(without_buffer.write_pnm_file(second.c_str()), 0);
  // A failed replacement keeps the old file whole, and no temporary file is left.
  EXPECT_EQ(read_file_bytes(second), "old");
  // The 12-bit picture is never created, and the only entry left is the old file.
  EXPECT_EQ(list_directory(dir_), std::vector<std::string>{"without-buffer.pgm"});
}

TEST_F(WritePnmFile, ShortWriteLeavesNoFile) {
  // A file size limit makes the writes into a regular file fall short.
  Image large;
  ASSERT_EQ(large.init(64, 100, 100, 8), 1);
  std::memset(large.data, 0x42, 6400);
  const std::string name = path("large.pgm");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // 1000 bytes is less than the 6400 pixel bytes, so the file write falls short.
  small.rlim_cur = 1000;
  // Ignoring SIGXFSZ makes an over-limit write return short instead of ending the process. The
  // signal handler and the limit are both restored before the checks, so later tests run without
  // them.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = large.write_pnm_file(name.c_str());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(dir_is_empty());
}

TEST_F(WritePnmFile, FailedWriteToADeviceLeavesTheDevice) {
  // A failed write to a device returns 0 and must leave the device in place.
  EXPECT_EQ(picture_.write_pnm_file("/dev/full"), 0);
  struct stat status;
  ASSERT_EQ(stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
