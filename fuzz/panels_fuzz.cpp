// Fuzzes the panel writer on small volumes with arbitrary feature positions and scales
// (raw float bits, so NaN, infinities, huge and negative values all come up).
// Input layout: bytes 0..2 give depth, rows and cols (1..13); byte 3 holds the flags
// (bit 0 overlay, bit 1 combined, bit 2 two frames, bit 3 two channels); bytes 4..19 are
// x, y, z and scale as little-endian floats; the rest are voxel floats, repeated as needed.
// Every picture must be made: the combined one, composed in memory, of the documented size
// with its bottom-right block black, and with the bytes of the float composition
// (compose_reference_picture) whether or not an x-major copy serves it and whatever the
// buffers held before; the separate ones written as P5 files of their sizes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelvora/feature.h"
#include "feature/picture_name.h"
#include "fuzz_files.h"
#include "vis/panels.h"
#include "kelvora/volume.h"
#include "volume/x_major.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string read_all(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

// The pixels of a P5 picture of exactly `width` x `height`, or abort.
std::string pgm_pixels(const std::string& path, int32_t width, int32_t height) {
  const std::string bytes = read_all(path);
  const std::string header =
      "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  require(bytes.compare(0, header.size(), header) == 0);
  require(bytes.size() == header.size() + static_cast<size_t>(width) * static_cast<size_t>(height));
  return bytes.substr(header.size());
}

std::string picture_name(const char* prefix, const FeaturePosition& p, const char* suffix) {
  char name[512];
  const int length = format_feature_file_name(name, sizeof name, prefix, p, suffix);
  require(length > 0 && static_cast<size_t>(length) < sizeof name);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  clear_fuzz_directory();
  Volume volume{};
  volume.depth = 1 + data[0] % 13;
  volume.rows = 1 + data[1] % 13;
  volume.cols = 1 + data[2] % 13;
  const uint8_t flags = data[3];
  const int overlay = flags & 1;
  const int combined = (flags >> 1) & 1;
  volume.frames = (flags & 4) != 0 ? 2 : 1;
  volume.channels = (flags & 8) != 0 ? 2 : 1;

  Feature feature;
  std::memcpy(&feature.x, data + 4, 4);
  std::memcpy(&feature.y, data + 8, 4);
  std::memcpy(&feature.z, data + 12, 4);
  std::memcpy(&feature.scale, data + 16, 4);

  const size_t values = static_cast<size_t>(volume.depth) * static_cast<size_t>(volume.rows) *
                        static_cast<size_t>(volume.cols) * static_cast<size_t>(volume.frames) *
                        static_cast<size_t>(volume.channels);
  std::vector<float> voxels(values);
  const uint8_t* raw = data + 20;
  const size_t raw_size = size - 20;
  for (size_t i = 0; i < values; ++i) {
    if (raw_size < 4) {
      voxels[i] = static_cast<float>(i);
      continue;
    }
    const size_t at = (i * 4) % (raw_size - raw_size % 4);
    std::memcpy(&voxels[i], raw + at, 4);
  }
  volume.data = voxels.data();

  if (combined) {
    // The combined picture is checked in memory: the composition alone, no file.
    PanelBuffers buffers;
    require(compose_feature_picture(volume, feature, overlay, &buffers) == ComposeResult::kComposed);
    const Image& grey = buffers.grey;
    const int32_t width = volume.rows + volume.cols;
    const int32_t height = volume.depth + volume.cols;
    require(grey.width == width && grey.height == height && grey.stride == width &&
            grey.bits_per_pixel == 8);
    for (int32_t r = volume.depth; r < height; ++r) {
      for (int32_t c = volume.rows; c < width; ++c) {
        require(grey.data[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] == 0);
      }
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    PanelBuffers reference;
    require(compose_reference_picture(volume, feature, overlay, &reference) == ComposeResult::kComposed);
    require(std::memcmp(reference.grey.data, grey.data, bytes) == 0);
    // Buffers kept from earlier inputs, of other sizes and other ways of composing.
    static PanelBuffers kept;
    XMajorVolume copy;
    VoxelSummary summary;
    summary.add(volume.data, static_cast<int64_t>(volume.depth) * volume.rows * volume.cols * volume.channels);
    const bool copied = volume.channels == 1 && copy.allocate(volume, summary.type()) &&
                        copy.fill(volume, 0, volume.cols);
    require(compose_feature_picture(volume, feature, overlay, &kept, copied ? &copy : nullptr) ==
            ComposeResult::kComposed);
    require(std::memcmp(kept.grey.data, grey.data, bytes) == 0);
    return 0;
  }

  const std::string prefix = fuzz_file("f");
  require(feature.write_feature_panels(volume, prefix.c_str(), overlay, combined) == 1);
  const FeaturePosition p = feature_position(feature);
  pgm_pixels(picture_name(prefix.c_str(), p, "_zy"), volume.rows, volume.depth);
  pgm_pixels(picture_name(prefix.c_str(), p, "_xy"), volume.cols, volume.rows);
  pgm_pixels(picture_name(prefix.c_str(), p, "_zx"), volume.cols, volume.depth);
  return 0;
}
