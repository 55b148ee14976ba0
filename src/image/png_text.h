// Reading back what a PNG says about itself: the size and the text of one tEXt keyword,
// from a PNG that is whole and undamaged. A file cut short by a killed write, a chunk
// whose CRC does not match, or any layout other than an eight-bit grey, non-interlaced
// picture is refused, so a caller that trusts the text trusts a PNG any decoder reads.
// The pixels are not inflated: every chunk's CRC is what says they are as written.
// Nothing is printed; nothing fails beyond the boolean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct GreyPngFacts {
  int32_t width = 0;
  int32_t height = 0;
  bool has_text = false;  // a tEXt chunk of the asked keyword was found
  std::string text;       // then: its text (the first such chunk's)
};

// True when `bytes` hold a whole eight-bit grey PNG: the signature, IHDR first, at least
// one IDAT, IEND last with nothing after it, every chunk's CRC right. Then `facts` holds
// its size and the text of `keyword`, if any.
bool read_grey_png_facts(const uint8_t* bytes, size_t size, const char* keyword, GreyPngFacts* facts);
