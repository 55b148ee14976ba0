// libspng's encoder among png_candidates' rows, built only where libspng-dev is found.
#include <spng.h>
#include <zlib.h>

#include <cstdlib>

#include "png_candidate_encoders.h"

namespace {

int zlib_strategy(ZlibStrategy strategy) {
  switch (strategy) {
    case ZlibStrategy::kRle: return Z_RLE;
    case ZlibStrategy::kHuffmanOnly: return Z_HUFFMAN_ONLY;
    case ZlibStrategy::kDefault: break;
  }
  return Z_DEFAULT_STRATEGY;
}

class SpngEncoder final : public PngCandidate {
 public:
  SpngEncoder(int level, bool up_only, ZlibStrategy strategy)
      : PngCandidate("libspng " + std::to_string(level) + ", " + (up_only ? "Up" : "default filters") +
                     (strategy == ZlibStrategy::kRle ? " Z_RLE" : "")),
        level_(level), up_only_(up_only), strategy_(zlib_strategy(strategy)) {}
  ~SpngEncoder() override { std::free(png_); }
  bool encode(const GreyPixels& p) override {
    std::free(png_);
    png_ = nullptr;
    size_ = 0;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) return false;
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(p.width);
    ihdr.height = static_cast<uint32_t>(p.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    int error = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (error == 0) error = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level_);
    if (error == 0) error = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy_);
    if (error == 0 && up_only_) error = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    if (error == 0) error = spng_set_ihdr(ctx, &ihdr);
    const size_t bytes = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    if (error == 0) error = spng_encode_image(ctx, p.pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (error == 0) png_ = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size_, &error));
    spng_ctx_free(ctx);
    if (error != 0 || png_ == nullptr) size_ = 0;
    return size_ > 0;
  }
  const uint8_t* data() const override { return png_; }
  size_t size() const override { return size_; }

 private:
  uint8_t* png_ = nullptr;  // malloc'd by libspng, ours to free
  size_t size_ = 0;
  int level_;
  bool up_only_;
  int strategy_;
};

}  // namespace

std::unique_ptr<PngCandidate> spng_encoder(int level, bool up_only, ZlibStrategy strategy) {
  return std::make_unique<SpngEncoder>(level, up_only, strategy);
}
