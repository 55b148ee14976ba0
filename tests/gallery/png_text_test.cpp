// The text chunk a PNG carries, put in by put_png_text and read back both by libpng and by
// read_grey_png_facts, which must refuse every PNG that is not whole and undamaged.
#include "image/png_text.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "image/png_writer.h"
#include "png_decode_util.h"

namespace {

struct Text {
  const char* keyword;
  const char* text;
};

const Text kHashText = {"kelvora-pgm", "0123456789abcdef"};

// A 9 x 5 picture, each pixel its own value, with `text` when given.
std::string written_png(const Text* text) {
  std::vector<uint8_t> pixels(45);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 5);
  PngBuffer png;
  EXPECT_EQ(encode_grey_png(pixels.data(), 9, 5, 9, &png), kPngOk);
  // The pixel chunk's CRC the encoder gives is the one it wrote, before IEND.
  const uint8_t* crc = png.data + png.size - 12 - 4;
  EXPECT_EQ(png.pixel_crc, (uint32_t{crc[0]} << 24) | (uint32_t{crc[1]} << 16) | (uint32_t{crc[2]} << 8) | crc[3]);
  if (text == nullptr) return std::string(reinterpret_cast<const char*>(png.data), png.size);
  PngBuffer with_text;
  EXPECT_EQ(put_png_text(png.data, png.size, text->keyword, text->text, &with_text), kPngOk);
  return std::string(reinterpret_cast<const char*>(with_text.data), with_text.size);
}

uint32_t get_u32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// Makes a chunk's CRC right again after its data changed.
void fix_crc(std::string* png, size_t chunk) {
  const uint32_t length = get_u32(*png, chunk);
  const uint32_t crc = libdeflate_crc32(0, png->data() + chunk + 4, length + 4);
  for (int i = 0; i < 4; ++i) (*png)[chunk + 8 + length + static_cast<size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
}

TEST(PngText, LibpngReadsTheTextAndTheSamePixels) {
  const DecodedPng decoded = decode_png(written_png(&kHashText));
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.texts, std::vector<std::string>{"kelvora-pgm=0123456789abcdef"});
  ASSERT_EQ(decoded.pixels.size(), 45u);
  for (size_t i = 0; i < 45; ++i) EXPECT_EQ(decoded.pixels[i], static_cast<uint8_t>(i * 5));
  EXPECT_TRUE(decode_png(written_png(nullptr)).texts.empty());
}

TEST(PngText, RefusesAKeywordPngDoesNotAllowOrBytesThatAreNoPng) {
  const std::string png = written_png(nullptr);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(png.data());
  PngBuffer out;
  const std::string long_keyword(80, 'k');
  for (const char* keyword : {"", long_keyword.c_str()}) {
    EXPECT_EQ(put_png_text(bytes, png.size(), keyword, "x", &out), kPngBadText) << keyword;
    EXPECT_EQ(out.size, 0u);
  }
  EXPECT_EQ(put_png_text(bytes, png.size() - 1, "kelvora-pgm", "x", &out), kPngBadPicture);
  EXPECT_EQ(out.size, 0u);
}

// Putting a keyword's text again replaces it and keeps every other chunk, the other
// keyword's text included, in its order.
TEST(PngText, PuttingTextAgainReplacesOnlyThatKeyword) {
  const std::string once = written_png(&kHashText);
  PngBuffer other;
  ASSERT_EQ(put_png_text(reinterpret_cast<const uint8_t*>(once.data()), once.size(), "Comment", "kept", &other), kPngOk);
  PngBuffer again;
  ASSERT_EQ(put_png_text(other.data, other.size, "kelvora-pgm", "fedcba9876543210", &again), kPngOk);
  const DecodedPng decoded = decode_png(std::string(reinterpret_cast<const char*>(again.data), again.size));
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.texts, (std::vector<std::string>{"Comment=kept", "kelvora-pgm=fedcba9876543210"}));
  ASSERT_EQ(decoded.pixels.size(), 45u);
  for (size_t i = 0; i < 45; ++i) EXPECT_EQ(decoded.pixels[i], static_cast<uint8_t>(i * 5));
}

struct FactsCase {
  const char* name;
  std::function<void(std::string*)> change;  // on a whole PNG with the hash text
  const char* keyword;                       // asked for
  bool whole;                                // read_grey_png_facts's answer
  bool has_text;
};

void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }

class PngFactsTest : public testing::TestWithParam<FactsCase> {};

TEST_P(PngFactsTest, TrustsOnlyAWholeUndamagedGreyPng) {
  const FactsCase& c = GetParam();
  std::string png = written_png(&kHashText);
  c.change(&png);
  GreyPngFacts facts;
  ASSERT_EQ(read_grey_png_facts(reinterpret_cast<const uint8_t*>(png.data()), png.size(), c.keyword, &facts),
            c.whole);
  if (!c.whole) return;
  EXPECT_EQ(facts.width, 9);
  EXPECT_EQ(facts.height, 5);
  EXPECT_EQ(facts.has_text, c.has_text);
  EXPECT_EQ(facts.text, c.has_text ? "0123456789abcdef" : "");
  // The pixel chunk's CRC as stored: the four bytes after its data.
  const size_t idat = png.find("IDAT") - 4;
  EXPECT_EQ(facts.pixel_chunks, 1u);
  EXPECT_EQ(facts.pixel_crc, get_u32(png, idat + 8 + get_u32(png, idat)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngFactsTest,
    testing::Values(
        FactsCase{"Whole", [](std::string*) {}, "kelvora-pgm", true, true},
        FactsCase{"AnotherKeyword", [](std::string*) {}, "kelvora", true, false},
        FactsCase{"WithoutText", [](std::string* p) { *p = written_png(nullptr); }, "kelvora-pgm", true, false},
        FactsCase{"CutInTheSignature", [](std::string* p) { p->resize(5); }, "kelvora-pgm", false, false},
        FactsCase{"CutInThePixels", [](std::string* p) { p->resize(p->size() - 20); }, "kelvora-pgm", false, false},
        FactsCase{"CutBeforeTheEnd", [](std::string* p) { p->resize(p->size() - 12); }, "kelvora-pgm", false, false},
        FactsCase{"CutInTheEnd", [](std::string* p) { p->resize(p->size() - 1); }, "kelvora-pgm", false, false},
        FactsCase{"BytesAfterTheEnd", [](std::string* p) { p->push_back('\0'); }, "kelvora-pgm", false, false},
        FactsCase{"TextCrcWrong", [](std::string* p) { (*p)[p->find("0123")] = 'X'; }, "kelvora-pgm", false, false},
        FactsCase{"PixelCrcWrong", [](std::string* p) { (*p)[p->find("IDAT") + 6] ^= 1; }, "kelvora-pgm", false,
                  false},
        FactsCase{"NotGrey",
                  [](std::string* p) {
                    (*p)[8 + 8 + 9] = 2;  // IHDR's colour type: RGB
                    fix_crc(p, 8);
                  },
                  "kelvora-pgm", false, false},
        FactsCase{"Interlaced",
                  [](std::string* p) {
                    (*p)[8 + 8 + 12] = 1;
                    fix_crc(p, 8);
                  },
                  "kelvora-pgm", false, false},
        FactsCase{"NoPixels",
                  [](std::string* p) {
                    const size_t idat = p->find("IDAT") - 4;
                    p->erase(idat, 12 + get_u32(*p, idat));
                  },
                  "kelvora-pgm", false, false}),
    [](const testing::TestParamInfo<FactsCase>& param) { return std::string(param.param.name); });

}  // namespace
