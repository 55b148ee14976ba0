/*
 * Builds the benchmark's PNG candidates for eight-bit grey pictures: one wraps the gallery's
 * encode_grey_png, two put this file's own row filters and chunk framing around libdeflate or
 * zlib, and one drives libpng's writer into a vector. The framed encoders size one buffer for the
 * signature, IHDR, the deflater's worst case and the closing frames. They call start_png, compress
 * straight into the IDAT's data, and then finish_png frames the IDAT and IEND around the real
 * length. Every encoder keeps its buffers and library state across calls, so data() shows the last
 * picture's PNG. decodes_to reads a PNG back through libpng's simplified API to check it.
 */
#include "png_candidate_encoders.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image/png_writer.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkFrame = 12;  // length, type, CRC
constexpr size_t kHeaderData = 13;
// Bytes before the IDAT's data and after it: signature, IHDR, IDAT's length and type;
// IDAT's CRC and IEND.
constexpr size_t kBeforeData = sizeof kSignature + kChunkFrame + kHeaderData + 8;
// kBeforeData is 8 + 12 + 13 + 8 = 41 and kAfterData is 4 + 12 = 16, so a PNG with D deflated
// bytes is 57 + D bytes long.
constexpr size_t kAfterData = 4 + kChunkFrame;

// Big-endian, as PNG stores every length, CRC and IHDR field.
void put_u32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Expects the data already at chunk + 8. The CRC covers the four type bytes and the data but not
// the length, and it lands right after the data, so the chunk spans data_size + 12 bytes.
void frame_chunk(uint8_t* chunk, const char (&type)[5], size_t data_size) {
  put_u32(chunk, static_cast<uint32_t>(data_size));
  std::memcpy(chunk + 4, type, 4);
  put_u32(chunk + 8 + data_size, libdeflate_crc32(0, chunk + 4, data_size + 4));
}

// Writes the signature and IHDR at the start of `png`, which has room for the IDAT's data
// at png + kBeforeData; finish_png frames the IDAT once `deflated` bytes are there.
void start_png(uint8_t* png, const GreyPixels& picture) {
  std::memcpy(png, kSignature, sizeof kSignature);
  // Skips the signature and IHDR's length and type to reach its 13 data bytes.
  uint8_t* header = png + sizeof kSignature + 8;
  put_u32(header, static_cast<uint32_t>(picture.width));
  put_u32(header + 4, static_cast<uint32_t>(picture.height));
  // Bit depth 8, colour type 0 (grey), then compression, filter and interlace methods 0.
  const uint8_t depth_and_kind[5] = {8, 0, 0, 0, 0};
  std::memcpy(header + 8, depth_and_kind, sizeof depth_and_kind);
  // Framed last because the CRC reads the header bytes written above.
  frame_chunk(png + sizeof kSignature, "IHDR", kHeaderData);
}

size_t finish_png(uint8_t* png, size_t deflated) {
  // The IDAT's length field sits 8 bytes before its data at png + kBeforeData, which the deflater
  // has already filled.
  uint8_t* idat = png + kBeforeData - 8;
  frame_chunk(idat, "IDAT", deflated);
  // IEND carries no data and follows the IDAT's CRC.
  frame_chunk(idat + kChunkFrame + deflated, "IEND", 0);
  return kBeforeData + deflated + kAfterData;
}

// Predicts from left a, up b and upper-left c, choosing whichever is closest to a + b - c, with
// ties going to a, then b. For example, a=10, b=20, c=12 gives p=18 and distances 8, 2, 6, so b
// wins.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The same word-at-a-time subtraction as encode_grey_png's, so Up costs the same here.
void filter_up(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* out) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t c = 0;
  for (; c + 8 <= width; c += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, row + c, 8);
    std::memcpy(&b, above + c, 8);
    // Setting each byte's high bit in a and clearing it in b keeps every borrow inside its byte,
    // and the XOR then restores the true high bit. For example, 0x05 - 0x07: 0x85 - 0x07 = 0x7E,
    // and 0x7E ^ 0x80 = 0xFE.
    const uint64_t d = ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
    std::memcpy(out + c, &d, 8);
  }
  // Handles the last width % 8 bytes one at a time.
  for (; c < width; ++c) out[c] = static_cast<uint8_t>(row[c] - above[c]);
}

// One row under PNG filter `type` (0 None ... 4 Paeth) into `out`.
void filter_row(int type, const uint8_t* row, const uint8_t* above, size_t width, uint8_t* out) {
  switch (type) {
    case 0: std::memcpy(out, row, width); return;
    case 1:
      // Sub: the first byte has no left neighbour, which PNG takes as 0.
      out[0] = row[0];
      for (size_t c = 1; c < width; ++c) out[c] = static_cast<uint8_t>(row[c] - row[c - 1]);
      return;
    case 2: filter_up(row, above, width, out); return;
    case 3:
      // Average, with a left of 0 for the first byte; the sum is computed in int, so it is not
      // truncated before halving.
      out[0] = static_cast<uint8_t>(row[0] - (above[0] >> 1));
      for (size_t c = 1; c < width; ++c) out[c] = static_cast<uint8_t>(row[c] - ((row[c - 1] + above[c]) >> 1));
      return;
    // Any other type is Paeth. For the first byte, left and upper-left are 0, and paeth(0, b, 0)
    // yields b, hence row[0] - above[0].
    default:
      out[0] = static_cast<uint8_t>(row[0] - above[0]);
      for (size_t c = 1; c < width; ++c) {
        out[c] = static_cast<uint8_t>(row[c] - paeth(row[c - 1], above[c], above[c - 1]));
      }
  }
}

uint64_t signed_magnitude(const uint8_t* bytes, size_t count) {
  uint64_t sum = 0;
  // Reads each filtered byte as signed, so 0xFE counts as 2 rather than 254, and small differences
  // in either direction score low.
  for (size_t i = 0; i < count; ++i) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(bytes[i])));
  return sum;
}

// Fills `out` with the filtered rows (a filter byte, then the row) of the picture.
void filter_picture(const GreyPixels& picture, RowFilter filter, std::vector<uint8_t>* out,
                    std::vector<uint8_t>* scratch) {
  const size_t w = static_cast<size_t>(picture.width);
  const size_t h = static_cast<size_t>(picture.height);
  out->resize((w + 1) * h);
  // Holds five trial rows of w bytes, one per filter type, for kPerRow.
  scratch->resize(5 * w);
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* row = picture.pixels + r * w;
    uint8_t* line = out->data() + r * (w + 1);
    int type = 0;
    // The first row has no row above, so it stays type 0 whatever `filter` asks.
    if (r > 0) {
      switch (filter) {
        case RowFilter::kNone: type = 0; break;
        case RowFilter::kSub: type = 1; break;
        case RowFilter::kUp: type = 2; break;
        case RowFilter::kPaeth: type = 4; break;
        case RowFilter::kPerRow: {
          uint64_t least = UINT64_MAX;
          for (int t = 0; t < 5; ++t) {
            uint8_t* trial = scratch->data() + static_cast<size_t>(t) * w;
            filter_row(t, row, row - w, w, trial);
            const uint64_t sum = signed_magnitude(trial, w);
            // The comparison is strict, so a tie keeps the lower type number.
            if (sum < least) {
              least = sum;
              type = t;
            }
          }
          line[0] = static_cast<uint8_t>(type);
          // Copies the winning trial instead of filtering the row again.
          std::memcpy(line + 1, scratch->data() + static_cast<size_t>(type) * w, w);
          continue;
        }
      }
    }
    line[0] = static_cast<uint8_t>(type);
    // For row 0, `above` is the row itself, which type 0 never reads.
    filter_row(type, row, r > 0 ? row - w : row, w, line + 1);
  }
}

int zlib_strategy(ZlibStrategy strategy) {
  switch (strategy) {
    case ZlibStrategy::kRle: return Z_RLE;
    case ZlibStrategy::kHuffmanOnly: return Z_HUFFMAN_ONLY;
    case ZlibStrategy::kDefault: break;
  }
  return Z_DEFAULT_STRATEGY;
}

const char* strategy_name(ZlibStrategy strategy) {
  switch (strategy) {
    // The leading space lets the name follow ", Up" directly; the default strategy adds nothing to
    // the name.
    case ZlibStrategy::kRle: return " Z_RLE";
    case ZlibStrategy::kHuffmanOnly: return " Z_HUFFMAN_ONLY";
    case ZlibStrategy::kDefault: break;
  }
  return "";
}

const char* filter_name(RowFilter filter) {
  switch (filter) {
    case RowFilter::kNone: return "None";
    case RowFilter::kSub: return "Sub";
    case RowFilter::kUp: return "Up";
    case RowFilter::kPaeth: return "Paeth";
    case RowFilter::kPerRow: return "per-row";
  }
  return "?";
}

class CurrentEncoder final : public PngCandidate {
 public:
  // Passes width as the row stride, since GreyPixels rows have no gap.
  CurrentEncoder() : PngCandidate("current encode_grey_png (run-only, Up, 64 KiB)") {}
  bool encode(const GreyPixels& p) override {
    return encode_grey_png(p.pixels, p.width, p.height, static_cast<size_t>(p.width), &out_) == kPngOk;
  }
  const uint8_t* data() const override { return out_.data; }
  size_t size() const override { return out_.size; }

 private:
  PngBuffer out_;
};

// Our filtering and framing around a deflater; subclasses fill the IDAT's data.
class FramedEncoder : public PngCandidate {
 public:
  const uint8_t* data() const override { return png_.data(); }
  size_t size() const override { return size_; }

 protected:
  using PngCandidate::PngCandidate;
  // These buffers are reused across pictures. png_ is sized for the worst case, while size_ holds
  // the real length, or 0 after a failed encode.
  std::vector<uint8_t> rows_, scratch_, png_;
  size_t size_ = 0;
};

class LibdeflateEncoder final : public FramedEncoder {
 public:
  LibdeflateEncoder(int level, RowFilter filter)
      : FramedEncoder("libdeflate " + std::to_string(level) + ", " + filter_name(filter)),
        compressor_(libdeflate_alloc_compressor(level)), filter_(filter) {}
  ~LibdeflateEncoder() override { libdeflate_free_compressor(compressor_); }
  bool encode(const GreyPixels& p) override {
    size_ = 0;
    // libdeflate_alloc_compressor gives null when it cannot allocate or the level is unsupported;
    // every encode then fails.
    if (compressor_ == nullptr) return false;
    filter_picture(p, filter_, &rows_, &scratch_);
    // Room for the bound means libdeflate_zlib_compress cannot run out of space; it returns 0 only
    // when the output does not fit.
    const size_t bound = libdeflate_zlib_compress_bound(compressor_, rows_.size());
    png_.resize(kBeforeData + bound + kAfterData);
    start_png(png_.data(), p);
    const size_t deflated =
        libdeflate_zlib_compress(compressor_, rows_.data(), rows_.size(), png_.data() + kBeforeData, bound);
    if (deflated == 0) return false;
    size_ = finish_png(png_.data(), deflated);
    return true;
  }

 private:
  libdeflate_compressor* compressor_;
  RowFilter filter_;
};

class ZlibEncoder final : public FramedEncoder {
 public:
  ZlibEncoder(int level, ZlibStrategy strategy)
      : FramedEncoder("zlib " + std::to_string(level) + ", Up" + strategy_name(strategy)) {
    // Window bits 15 selects the zlib wrapper; memory level 8 is zlib's default. When
    // initialisation fails, ready_ stays false and every encode fails.
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, zlib_strategy(strategy)) == Z_OK;
  }
  ~ZlibEncoder() override {
    if (ready_) deflateEnd(&stream_);
  }
  bool encode(const GreyPixels& p) override {
    size_ = 0;
    // Resetting keeps the stream's memory but restarts its counters, so total_out counts this
    // picture only.
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    filter_picture(p, RowFilter::kUp, &rows_, &scratch_);
    const size_t bound = deflateBound(&stream_, static_cast<uLong>(rows_.size()));
    png_.resize(kBeforeData + bound + kAfterData);
    start_png(png_.data(), p);
    stream_.next_in = rows_.data();
    stream_.avail_in = static_cast<uInt>(rows_.size());
    stream_.next_out = png_.data() + kBeforeData;
    stream_.avail_out = static_cast<uInt>(bound);
    // Gives the whole input and the bound's room in one call; any result other than Z_STREAM_END
    // counts as failure.
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    size_ = finish_png(png_.data(), static_cast<size_t>(stream_.total_out));
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// This is libpng's write callback: write() sets the io pointer to out_, so the bytes libpng emits
// are appended in order.
void append_to_vector(png_structp png, png_bytep bytes, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + size);
}

// An in-memory vector has nothing to flush.
void flush_nothing(png_structp) {}

class LibpngEncoder final : public PngCandidate {
 public:
  LibpngEncoder(int level, bool up_only, ZlibStrategy strategy)
      : PngCandidate("libpng writer " + std::to_string(level) + ", " + (up_only ? "Up" : "default filters") +
                     strategy_name(strategy)),
        level_(level), up_only_(up_only), strategy_(zlib_strategy(strategy)) {}
  bool encode(const GreyPixels& p) override {
    out_.clear();
    rows_.resize(static_cast<size_t>(p.height));
    // Each row pointer points into the caller's pixels at a stride of width.
    for (size_t r = 0; r < rows_.size(); ++r) rows_[r] = p.pixels + r * static_cast<size_t>(p.width);
    // The comma expression clears any partial output before returning false, so a failed encode
    // leaves out_ empty.
    return write(p) || (out_.clear(), false);
  }
  const uint8_t* data() const override { return out_.data(); }
  size_t size() const override { return out_.size(); }

 private:
  // libpng reports failure by longjmp, so nothing here needs a destructor.
  bool write(const GreyPixels& p) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns non-zero when a later libpng call longjmps back on an error, and that path
    // frees the structures too.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_set_write_fn(png, &out_, append_to_vector, flush_nothing);
    png_set_compression_level(png, level_);
    png_set_compression_strategy(png, strategy_);
    // Without this call, libpng picks its own filters.
    if (up_only_) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // The const_cast only matches libpng's non-const row type.
    png_write_image(png, const_cast<png_bytepp>(rows_.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
  }
  std::vector<uint8_t> out_;
  std::vector<const uint8_t*> rows_;
  int level_;
  bool up_only_;
  int strategy_;
};

}  // namespace

// These factories are the only way to build the classes, which stay inside the anonymous
// namespace.
std::unique_ptr<PngCandidate> current_encoder() { return std::make_unique<CurrentEncoder>(); }
std::unique_ptr<PngCandidate> libdeflate_encoder(int level, RowFilter filter) {
  return std::make_unique<LibdeflateEncoder>(level, filter);
}
std::unique_ptr<PngCandidate> zlib_encoder(int level, ZlibStrategy strategy) {
  return std::make_unique<ZlibEncoder>(level, strategy);
}
std::unique_ptr<PngCandidate> libpng_encoder(int level, bool up_only, ZlibStrategy strategy) {
  return std::make_unique<LibpngEncoder>(level, up_only, strategy);
}

bool decodes_to(const uint8_t* png, size_t size, const GreyPixels& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Parses the header first; a stream that is not a PNG stops here.
  if (png_image_begin_read_from_memory(&image, png, size) == 0) return false;
  // Only an eight-bit grey PNG without gamma decodes to its bytes unchanged.
  const bool plain = image.format == PNG_FORMAT_GRAY && image.width == static_cast<png_uint_32>(picture.width) &&
                     image.height == static_cast<png_uint_32>(picture.height);
  // Asking for GRAY output makes libpng convert any other format, a case that `plain` has already
  // ruled out.
  image.format = PNG_FORMAT_GRAY;
  // For GRAY output this is width times height bytes.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed at width bytes, and no background or colour map is needed.
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  const size_t bytes = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  // The size check comes before memcmp, so the comparison never reads past either buffer.
  return plain && read && pixels.size() == bytes && std::memcmp(pixels.data(), picture.pixels, bytes) == 0;
}
