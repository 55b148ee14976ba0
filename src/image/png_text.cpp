#include "image/png_text.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <string.h>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkFrame = 12;
constexpr size_t kHeaderData = 13;
constexpr uint32_t kMaxChunkData = 0x7fffffff;
// PNG's limits on a tEXt keyword; the text itself is kept far below a chunk's limit, since
// only a short label is ever written.
constexpr size_t kMaxKeyword = 79;
constexpr size_t kMaxText = 1 << 16;

uint32_t get_u32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

void put_u32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

bool is_type(const uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// True when the chunk whose type is at `type`, with `length` bytes of data, is a tEXt
// chunk of `keyword`, `keyword_size` bytes long.
bool is_text_of(const uint8_t* type, uint32_t length, const char* keyword, size_t keyword_size) {
  const uint8_t* data = type + 4;
  return is_type(type, "tEXt") && length > keyword_size && std::memcmp(data, keyword, keyword_size) == 0 &&
         data[keyword_size] == 0;
}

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
      if (facts->pixel_chunks++ == 0) facts->pixel_crc = get_u32(data + length);
      pixels = true;
    } else if (is_type(type, "IEND")) {
      // Nothing may follow the end: bytes there mean a file put together wrongly.
      return pixels && length == 0 && at + kChunkFrame == size;
    } else if (!facts->has_text && is_text_of(type, length, keyword, keyword_size)) {
      facts->has_text = true;
      facts->text.assign(reinterpret_cast<const char*>(data) + keyword_size + 1, length - keyword_size - 1);
    }
    at += kChunkFrame + length;
  }
  return false;  // ended without IEND: cut short
}

PngResult put_png_text(const uint8_t* bytes, size_t size, const char* keyword, const char* text, PngBuffer* out) {
  out->size = 0;
  const size_t keyword_size = std::strlen(keyword);
  const size_t text_size = ::strnlen(text, kMaxText + 1);
  if (keyword_size == 0 || keyword_size > kMaxKeyword || text_size > kMaxText) return kPngBadText;
  GreyPngFacts facts;
  if (!read_grey_png_facts(bytes, size, keyword, &facts)) return kPngBadPicture;
  const size_t text_data = keyword_size + 1 + text_size;
  const size_t most = size + kChunkFrame + text_data;
  if (most > out->capacity) {
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(out->data, most));
    if (grown == nullptr) return kPngNoMemory;
    out->data = grown;
    out->capacity = most;
  }
  uint8_t* at = out->data;
  std::memcpy(at, bytes, sizeof kSignature);
  at += sizeof kSignature;
  // Whole, so every chunk's length is in bounds and the last one is IEND.
  for (size_t from = sizeof kSignature; from < size - kChunkFrame;) {
    const uint32_t length = get_u32(bytes + from);
    const size_t chunk = kChunkFrame + length;
    if (!is_text_of(bytes + from + 4, length, keyword, keyword_size)) {
      std::memcpy(at, bytes + from, chunk);
      at += chunk;
    }
    from += chunk;
  }
  put_u32(at, static_cast<uint32_t>(text_data));
  std::memcpy(at + 4, "tEXt", 4);
  std::memcpy(at + 8, keyword, keyword_size);
  at[8 + keyword_size] = 0;
  std::memcpy(at + 8 + keyword_size + 1, text, text_size);
  put_u32(at + 8 + text_data, libdeflate_crc32(0, at + 4, text_data + 4));
  at += kChunkFrame + text_data;
  std::memcpy(at, bytes + size - kChunkFrame, kChunkFrame);
  out->size = static_cast<size_t>(at + kChunkFrame - out->data);
  return kPngOk;
}
