#include "image/png_text.h"

#include <libdeflate.h>

#include <cstring>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkFrame = 12;
constexpr size_t kHeaderData = 13;
constexpr uint32_t kMaxChunkData = 0x7fffffff;

uint32_t get_u32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

bool is_type(const uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// Width and height from 1 to 2^31 - 1, 8 bits of grey, deflate, standard filters, not interlaced.
bool read_header(const uint8_t* data, GreyPngFacts* facts) {
  const uint32_t width = get_u32(data);
  const uint32_t height = get_u32(data + 4);
  if (width == 0 || height == 0 || width > kMaxChunkData || height > kMaxChunkData) return false;
  const uint8_t grey_eight_bit[5] = {8, 0, 0, 0, 0};
  if (std::memcmp(data + 8, grey_eight_bit, sizeof grey_eight_bit) != 0) return false;
  facts->width = static_cast<int32_t>(width);
  facts->height = static_cast<int32_t>(height);
  return true;
}

}  // namespace

bool read_grey_png_facts(const uint8_t* bytes, size_t size, const char* keyword, GreyPngFacts* facts) {
  *facts = GreyPngFacts();
  if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) return false;
  const size_t keyword_size = std::strlen(keyword);
  size_t at = sizeof kSignature;
  bool header = false;
  bool pixels = false;
  while (size - at >= kChunkFrame) {
    const uint32_t length = get_u32(bytes + at);
    if (length > kMaxChunkData || length > size - at - kChunkFrame) return false;
    const uint8_t* type = bytes + at + 4;
    const uint8_t* data = type + 4;
    if (libdeflate_crc32(0, type, size_t{length} + 4) != get_u32(data + length)) return false;
    if (!header) {
      if (!is_type(type, "IHDR") || length != kHeaderData || !read_header(data, facts)) return false;
      header = true;
    } else if (is_type(type, "IHDR")) {
      return false;
    } else if (is_type(type, "IDAT")) {
      pixels = true;
    } else if (is_type(type, "IEND")) {
      // Nothing may follow the end: bytes there mean a file put together wrongly.
      return pixels && length == 0 && at + kChunkFrame == size;
    } else if (is_type(type, "tEXt") && !facts->has_text && length > keyword_size &&
               std::memcmp(data, keyword, keyword_size) == 0 && data[keyword_size] == 0) {
      facts->has_text = true;
      facts->text.assign(reinterpret_cast<const char*>(data) + keyword_size + 1, length - keyword_size - 1);
    }
    at += kChunkFrame + length;
  }
  return false;  // ended without IEND: cut short
}
