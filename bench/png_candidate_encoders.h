// The PNG encoders png_candidates sets side by side on eight-bit grey pictures: the
// gallery's own (encode_grey_png), libdeflate, zlib and a deflater of runs only of our own
// behind our own row filters and chunk framing, libpng's writer and libspng's. Each keeps
// its working memory from picture to picture, as the gallery's threads do; encode gives
// false when the library reports a failure, and then the output is empty. Bench-only code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A picture to encode: `height` rows of `width` bytes, with no gap between rows.
struct GreyPixels {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

class PngCandidate {
 public:
  virtual ~PngCandidate() = default;
  // Encodes the whole PNG file; data() and size() hold it until the next call.
  virtual bool encode(const GreyPixels& picture) = 0;
  virtual const uint8_t* data() const = 0;
  virtual size_t size() const = 0;
  const std::string& name() const { return name_; }

 protected:
  explicit PngCandidate(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

// How rows are filtered before deflating: one PNG filter on every row but the first
// (which stays unfiltered), or per row the filter whose bytes, read as signed, have the
// least sum of magnitudes (libpng's own heuristic) among all five.
enum class RowFilter { kNone, kSub, kUp, kPaeth, kPerRow };

// Which part of zlib's deflate finds repeats (zlib.h's Z_DEFAULT_STRATEGY, Z_RLE, ...).
enum class ZlibStrategy { kDefault, kRle, kHuffmanOnly };

std::unique_ptr<PngCandidate> current_encoder();
std::unique_ptr<PngCandidate> libdeflate_encoder(int level, RowFilter filter);
std::unique_ptr<PngCandidate> zlib_encoder(int level, ZlibStrategy strategy);
// libpng's writer at `level`; `up_only` sets the Up filter, otherwise libpng's default
// (an adaptive choice among all five for an eight-bit grey picture).
std::unique_ptr<PngCandidate> libpng_encoder(int level, bool up_only, ZlibStrategy strategy);
// In spng_candidate.cpp, built (with KELVORA_HAVE_SPNG defined) where libspng is found.
std::unique_ptr<PngCandidate> spng_encoder(int level, bool up_only, ZlibStrategy strategy);

// True when libpng decodes `png` to exactly the picture's pixels and size.
bool decodes_to(const uint8_t* png, size_t size, const GreyPixels& picture);
