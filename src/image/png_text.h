// What a PNG says about itself, read back and written: the size, the pixel chunk's CRC and
// the text of one tEXt keyword, from a PNG that is whole and undamaged; and a PNG's bytes
// again with that keyword's text replaced. A file cut short by a killed write, a chunk
// whose CRC does not match, or any layout other than an eight-bit grey, non-interlaced
// picture is refused, so a caller that trusts the text trusts a PNG any decoder reads.
// The pixels are not inflated: every chunk's CRC is what says they are as written.
// Nothing is printed; nothing fails beyond the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/png_writer.h"

struct GreyPngFacts {
  int32_t width = 0;
  int32_t height = 0;
  size_t pixel_chunks = 0;  // IDAT chunks
  uint32_t pixel_crc = 0;   // the CRC of the first IDAT chunk, as stored (and checked)
  bool has_text = false;    // a tEXt chunk of the asked keyword was found
  std::string text;         // then: its text (the first such chunk's)
};

// True when `bytes` hold a whole eight-bit grey PNG: the signature, IHDR first, at least
// one IDAT, IEND last with nothing after it, every chunk's CRC right. Then `facts` holds
// its size, its IDAT chunks and the text of `keyword`, if any.
bool read_grey_png_facts(const uint8_t* bytes, size_t size, const char* keyword, GreyPngFacts* facts);

// Writes into `out` (replacing its content) the whole PNG `bytes` with every tEXt chunk of
// `keyword` left out and one of `keyword` = `text` (NUL-terminated Latin-1) put just before
// IEND; the other chunks are copied as they are. kPngBadText for a keyword not of 1 to 79
// bytes or a text above 64 KiB, kPngBadPicture when `bytes` are not a PNG
// read_grey_png_facts takes, kPngNoMemory when `out` cannot grow; then `out->size` is 0.
PngResult put_png_text(const uint8_t* bytes, size_t size, const char* keyword, const char* text, PngBuffer* out);
