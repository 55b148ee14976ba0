// kelvora-limit IMAGE X Y Z SCALE OUTPUT_CODE
// kelvora-limit IMAGE FEATURE_LIST OUTPUT_CODE
// kelvora-limit COMMAND_FILE
// The limit program: about the least work one core can do to make each of kelvora's
// pictures, so that kelvora's time per picture can be set against it. Inputs, loading
// (once per run of entries naming the same image) and picture names are kelvora's own, and
// every picture has kelvora's size and layout. Once per loaded image it makes an x-major
// copy of the voxels, so that the ZY cut is one contiguous run like the XY cut (the ZX cut
// is a contiguous row of every slice), and one picture buffer, header first, whose empty
// block is cleared once. Per feature it makes one range pass and one eight-bit pass over
// each slice, the eight-bit pass writing straight into the picture (the XY slice into a
// small buffer, copied turned into place afterwards), and hands the whole file to one
// write().
//
// Its own clock leaves out the loads and the x-major copies: the line it prints,
//   limit: N pictures, M images: load L s, x-major copy C s, pictures P s, Q ms per picture
// gives their time apart, and Q is P / N. When KELVORA_LIMIT_CLOCK names a file, the
// same line is also appended there (bench/run.sh collects the runs that way).
//
// What it leaves out, against kelvora's pictures:
// - the circle;
// - kelvora's second, canvas-wide stretch before the eight-bit conversion: here a voxel's
//   grey level is (uint8)(int32)clamp((float)(v - min) * s, 0, 255), with
//   s = (float)(255.0 / ((double)max - min)) over the slice, which is kelvora's level
//   whenever its canvas spans exactly 0..255 (which the circle's white makes it do);
// - setting non-finite voxels apart: an infinity counts in the range (kelvora's range
//   is over finite values only); NaN never wins a comparison and becomes grey 0;
// - kelvora's messages, its retries with the extensions .hdr and .nii, and its atomic
//   replacement: a picture is written in place (O_TRUNC), a failed one is left as it is
//   and only counted in the exit status.
// A one-slice volume gets black ZY and ZX panels, as in kelvora. The x-major copy needs a
// second float volume of memory. Exit status 0, or 1 when an input cannot be read or a
// picture not written.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelvora/feature.h"
#include "feature/picture_name.h"
#include "feature/truncate.h"
#include "grey/float_lanes.h"
#include "input/call_forms.h"
#include "vis/grey_panels.h"
#include "kelvora/volume.h"

namespace {

using float_lanes::Floats4;
using float_lanes::Ints4;
using float_lanes::load4;
using float_lanes::splat;

// Smallest and largest value over any number of runs, in eight lanes so that the
// comparisons of one block do not wait on each other.
struct Range {
  Floats4 low_a = splat(INFINITY), low_b = splat(INFINITY);
  Floats4 high_a = splat(-INFINITY), high_b = splat(-INFINITY);

  void add(const float* values, int64_t count) {
    int64_t i = 0;
    for (; count - i >= 8; i += 8) {
      const Floats4 a = load4(values + i), b = load4(values + i + 4);
      low_a = a < low_a ? a : low_a;
      low_b = b < low_b ? b : low_b;
      high_a = a > high_a ? a : high_a;
      high_b = b > high_b ? b : high_b;
    }
    for (; i < count; ++i) {
      const float v = values[i];
      if (v < low_a[0]) low_a[0] = v;
      if (v > high_a[0]) high_a[0] = v;
    }
  }

  // The offset and factor of the eight-bit pass; a factor of 0 (every grey level 0) when
  // the range is empty or a single value.
  void stretch(float* offset, float* factor) const {
    float low = INFINITY, high = -INFINITY;
    for (int k = 0; k < 4; ++k) {
      if (low_a[k] < low) low = low_a[k];
      if (low_b[k] < low) low = low_b[k];
      if (high_a[k] > high) high = high_a[k];
      if (high_b[k] > high) high = high_b[k];
    }
    if (!(low < high)) {
      *offset = 0.0f;
      *factor = 0.0f;
      return;
    }
    *offset = low;
    *factor = static_cast<float>(255.0 / (static_cast<double>(high) - static_cast<double>(low)));
  }
};

// A NaN product fails the first comparison and becomes 0, so the conversion always
// receives a value within 0..255.
inline Ints4 grey4(Floats4 v, Floats4 offset, Floats4 factor) {
  const Floats4 zero = splat(0.0f), white = splat(255.0f);
  const Floats4 product = (v - offset) * factor;
  const Floats4 above = product > zero ? product : zero;
  return __builtin_convertvector(above < white ? above : white, Ints4);
}

inline uint8_t grey1(float v, float offset, float factor) {
  const float product = (v - offset) * factor;
  const float above = product > 0.0f ? product : 0.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(above < 255.0f ? above : 255.0f));
}

void grey_run(const float* values, int64_t count, float offset, float factor, uint8_t* out) {
  int64_t i = 0;
#if defined(__SSE2__)
  const Floats4 o = splat(offset), f = splat(factor);
  for (; count - i >= 16; i += 16) {
    const Ints4 a = grey4(load4(values + i), o, f), b = grey4(load4(values + i + 4), o, f);
    const Ints4 c = grey4(load4(values + i + 8), o, f), d = grey4(load4(values + i + 12), o, f);
    // The values fit, so the saturating packs only narrow.
    const __m128i ab = _mm_packs_epi32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
    const __m128i cd = _mm_packs_epi32(reinterpret_cast<__m128i>(c), reinterpret_cast<__m128i>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(ab, cd));
  }
#endif
  for (; i < count; ++i) out[i] = grey1(values[i], offset, factor);
}

// One loaded image: its voxels in both orders and a picture buffer.
struct Prepared {
  const Volume* volume = nullptr;
  float* x_major = nullptr;  // voxel (x, y, z) at (x * depth + z) * rows + y; owned
  uint8_t* file = nullptr;   // header, then width x height grey levels; owned
  size_t header_bytes = 0;
  size_t file_bytes = 0;
  int64_t width = 0;
  uint8_t* xy_grey = nullptr;  // rows x cols grey levels of the XY slice; owned
};

// Blocks of 32 x 32 keep both the reads and the writes of the transposition within a few
// cache lines each.
void transpose(const float* source, int64_t lines, int64_t cols, float* target) {
  constexpr int64_t kBlock = 32;
  for (int64_t k0 = 0; k0 < lines; k0 += kBlock) {
    const int64_t k_end = k0 + kBlock < lines ? k0 + kBlock : lines;
    for (int64_t x0 = 0; x0 < cols; x0 += kBlock) {
      const int64_t x_end = x0 + kBlock < cols ? x0 + kBlock : cols;
      for (int64_t x = x0; x < x_end; ++x) {
        float* out = target + x * lines;
        for (int64_t k = k0; k < k_end; ++k) out[k] = source[k * cols + x];
      }
    }
  }
}

bool prepare(const Volume& volume, Prepared* p) {
  const int64_t rows = volume.rows, cols = volume.cols, depth = volume.depth;
  const int64_t voxels = depth * rows * cols;
  p->volume = &volume;
  p->width = rows + cols;
  const int64_t height = depth + cols;
  char header[64];
  const int header_length = std::snprintf(header, sizeof header, "P5\n%lld %lld\n255\n",
                                          static_cast<long long>(p->width),
                                          static_cast<long long>(height));
  if (header_length < 0 || static_cast<size_t>(header_length) >= sizeof header) return false;
  p->header_bytes = static_cast<size_t>(header_length);
  p->file_bytes = p->header_bytes + static_cast<size_t>(p->width * height);
  p->x_major = static_cast<float*>(std::malloc(static_cast<size_t>(voxels) * sizeof(float)));
  p->file = static_cast<uint8_t*>(std::calloc(p->file_bytes, 1));
  p->xy_grey = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rows * cols)));
  if (p->x_major == nullptr || p->file == nullptr || p->xy_grey == nullptr) return false;
  std::memcpy(p->file, header, p->header_bytes);
  transpose(volume.data, depth * rows, cols, p->x_major);
  return true;
}

void release(Prepared* p) {
  std::free(p->x_major);
  std::free(p->file);
  std::free(p->xy_grey);
  *p = Prepared{};
}

void render(const Prepared& p, const FeaturePosition& position) {
  const Volume& v = *p.volume;
  const int64_t rows = v.rows, cols = v.cols, depth = v.depth;
  const int64_t x = clamp_index(position.xi, v.cols);
  const int64_t y = clamp_index(position.yi, v.rows);
  const int64_t z = clamp_index(position.zi, v.depth);
  uint8_t* pixels = p.file + p.header_bytes;
  float offset = 0.0f, factor = 0.0f;

  if (depth > 1) {
    // ZY (top left): depth x rows, one contiguous run of the x-major copy.
    const float* zy = p.x_major + x * depth * rows;
    Range zy_range;
    zy_range.add(zy, depth * rows);
    zy_range.stretch(&offset, &factor);
    for (int64_t i = 0; i < depth; ++i) {
      grey_run(zy + i * rows, rows, offset, factor, pixels + i * p.width);
    }

    // ZX (top right): depth x cols, row y of every slice.
    Range zx_range;
    for (int64_t i = 0; i < depth; ++i) zx_range.add(v.data + (i * rows + y) * cols, cols);
    zx_range.stretch(&offset, &factor);
    for (int64_t i = 0; i < depth; ++i) {
      grey_run(v.data + (i * rows + y) * cols, cols, offset, factor, pixels + i * p.width + rows);
    }
  } else {
    std::memset(pixels, 0, static_cast<size_t>(depth * p.width));
  }

  // XY (bottom left, turned): rows x cols, one contiguous run of the volume.
  const float* xy = v.data + z * rows * cols;
  Range xy_range;
  xy_range.add(xy, rows * cols);
  xy_range.stretch(&offset, &factor);
  grey_run(xy, rows * cols, offset, factor, p.xy_grey);
  turn_bytes(p.xy_grey, rows, cols, pixels + depth * p.width, p.width);  // kelvora's own turn
}

bool write_file(const char* name, const uint8_t* bytes, size_t count) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = true;
  // One write() takes the whole file; the loop only finishes what a short write left.
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n <= 0) {
      written = false;
      break;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) written = false;
  return written;
}

struct Clock {
  double load = 0.0;
  double copy = 0.0;
  double pictures = 0.0;
  size_t images = 0;
  size_t rendered = 0;  // pictures made, written or not
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the pictures of entries [first, last), which all name the same image.
int run_entries(const std::vector<Entry>& entries, size_t first, size_t last, Clock* clock) {
  const char* image = entries[first].image_path.c_str();
  auto start = std::chrono::steady_clock::now();
  Volume volume{};
  if (load_volume(image, &volume) != kLoadOk) {
    std::printf("Error: could not read input image: %s\n", image);
    return 1;
  }
  clock->load += seconds_since(start);
  ++clock->images;

  start = std::chrono::steady_clock::now();
  Prepared prepared;
  const bool ready = prepare(volume, &prepared);
  clock->copy += seconds_since(start);
  int status = 0;
  if (!ready) {
    std::printf("Error: out of memory\n");
    status = 1;
  } else {
    start = std::chrono::steady_clock::now();
    for (size_t i = first; i < last; ++i) {
      const Entry& entry = entries[i];
      const std::string name = feature_file_name(entry.output_prefix(), entry.feature);
      render(prepared, feature_position(entry.feature));
      ++clock->rendered;
      if (!write_file(name.c_str(), prepared.file, prepared.file_bytes)) status = 1;
    }
    clock->pictures += seconds_since(start);
  }
  release(&prepared);
  release_volume(&volume);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CallForm form;
  if (check_call_form(argc, argv, &form) != CallFormCheck::kOk) {
    std::printf("Usage: %s <image> <x> <y> <z> <scale> <output_code> | <image> <feature list> "
                "<output_code> | <command_file>\n",
                argv[0]);
    return 1;
  }
  std::vector<Entry> entries;
  if (read_entries(form, argv, &entries) != EntriesResult::kRead) {
    std::printf("Could not read the entries of the call\n");
    return 1;
  }

  int status = 0;
  Clock clock;
  for (size_t first = 0; first < entries.size();) {
    size_t last = first + 1;
    while (last < entries.size() && entries[last].image_path == entries[first].image_path) ++last;
    status |= run_entries(entries, first, last, &clock);
    first = last;
  }

  const size_t pictures = clock.rendered;
  const double per_picture =
      pictures > 0 ? clock.pictures * 1e3 / static_cast<double>(pictures) : 0.0;
  char line[256];
  std::snprintf(line, sizeof line,
                "limit: %zu pictures, %zu images: load %.6f s, x-major copy %.6f s, "
                "pictures %.6f s, %.4f ms per picture\n",
                pictures, clock.images, clock.load, clock.copy, clock.pictures, per_picture);
  std::fputs(line, stdout);
  const char* log = std::getenv("KELVORA_LIMIT_CLOCK");
  if (log != nullptr && log[0] != '\0') {
    FILE* file = std::fopen(log, "a");
    if (file == nullptr || std::fputs(line, file) < 0) status = 1;
    if (file != nullptr && std::fclose(file) != 0) status = 1;
  }
  return status;
}
