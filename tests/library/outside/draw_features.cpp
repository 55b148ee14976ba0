// A program outside kelvora that uses its installed library, as a caller would: it reads a
// feature list, loads an image and writes each feature's pictures in both layouts, with and
// without circles, then uses what the library keeps for callers (16- and 24-bit images,
// coloured and blended circles, the P3, P6 and P8 forms, TextFile's writer, the fields of
// Feature and Volume that kelvora itself leaves at zero).
// Usage: draw_features IMAGE FEATURE_LIST OUTPUT_CODE
// Writes into the current directory; the exit status is 0 when everything was written.
#include <kelvora/kelvora.h>

#include <cstdio>
#include <string>

namespace {

// The 24-bit picture of a volume's middle slice, stretched onto 0..255, with a blended
// red circle and a white one; written as P6 and as plain P3.
bool write_colour_pictures(const Volume& volume, const std::string& code) {
  const int32_t z = volume.depth / 2;
  Image slice;
  if (slice.init(volume.rows, volume.cols, volume.cols * 4, 32) != 1) return false;
  extract_slice_xy(volume, z, 0, reinterpret_cast<float*>(slice.data));
  Volume view;
  if (image_as_volume(slice, &view) != 1 || normalize_volume(&view, 255.0f) != 1) return false;

  Image colour;
  if (colour.init(volume.rows, volume.cols, volume.cols * 3, 24) != 1) return false;
  for (int32_t r = 0; r < volume.rows; ++r) {
    const float* in = reinterpret_cast<const float*>(slice.data + r * slice.stride);
    uint8_t* out = colour.data + r * colour.stride;
    for (int32_t c = 0; c < volume.cols; ++c) {
      const auto grey = static_cast<uint8_t>(in[c]);
      out[3 * c] = out[3 * c + 1] = out[3 * c + 2] = grey;
    }
  }
  const uint8_t red[3] = {255, 0, 0};
  draw_circle(volume.rows / 2, volume.cols / 2, volume.rows / 4, &colour, red, 0.5f, nullptr);
  draw_white_circle(volume.rows / 3, volume.cols / 3, 3, &colour);

  bool written = colour.write_pnm_file((code + ".colour.ppm").c_str()) == 1;
  FILE* plain = std::fopen((code + ".colour.plain.ppm").c_str(), "wb");
  written = plain != nullptr && colour.write_pnm(plain, 0) == 1 && written;
  if (plain != nullptr && std::fclose(plain) != 0) written = false;
  // The stretched floats as they are (P8), and the slice as 16-bit samples (P5).
  written = slice.write_pnm_file((code + ".slice.p8").c_str()) == 1 && written;
  Image wide;
  if (wide.init(volume.rows, volume.cols, volume.cols * 2, 16) != 1) return false;
  for (int32_t r = 0; r < volume.rows; ++r) {
    const float* in = reinterpret_cast<const float*>(slice.data + r * slice.stride);
    for (int32_t c = 0; c < volume.cols; ++c) {
      const auto value = static_cast<uint16_t>(in[c]);
      wide.data[r * wide.stride + 2 * c] = static_cast<uint8_t>(value & 0xff);
      wide.data[r * wide.stride + 2 * c + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
  return wide.write_pnm_file((code + ".slice16.pgm").c_str()) == 1 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: draw_features IMAGE FEATURE_LIST OUTPUT_CODE\n");
    return 2;
  }
  const std::string code = argv[3];
  FeatureTable features;
  const int count = read_feature_list(argv[2], &features);
  if (count <= 0) {
    std::fprintf(stderr, "no features in %s\n", argv[2]);
    return 1;
  }
  Volume volume{};
  if (load_volume(argv[1], &volume) != kLoadOk) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  const std::string prefix = code + "." + TextFile::base_name(argv[1]);
  bool ok = true;
  for (size_t i = 0; i < features.count(); ++i) {
    Feature feature = *features.at(i);
    feature.info = static_cast<int32_t>(i);  // a caller's own data rides along unread
    feature.values[0] = 1.0f;
    ok = feature.write_feature_panels(volume, prefix.c_str(), 1, 1) == 1 && ok;
    ok = feature.write_feature_panels(volume, (prefix + ".bare").c_str(), 0, 1) == 1 && ok;
    ok = feature.write_feature_panels(volume, (prefix + ".apart").c_str(), 1, 0) == 1 && ok;
  }
  ok = write_colour_pictures(volume, code) && ok;
  release_volume(&volume);

  // The features written back as text through TextFile.
  TextFile text;
  if (text.allocate(static_cast<int32_t>(features.count()), 64) != kTextOk) return 1;
  for (size_t i = 0; i < features.count(); ++i) {
    const Feature& f = *features.at(i);
    std::snprintf(text.get_line(static_cast<int32_t>(i)), 64, "%g %g %g %g", static_cast<double>(f.x),
                  static_cast<double>(f.y), static_cast<double>(f.z), static_cast<double>(f.scale));
  }
  ok = text.write((code + ".features.txt").c_str()) == kTextOk && ok;
  std::printf("%s %d features\n", ok ? "wrote" : "FAILED", count);
  return ok ? 0 : 1;
}
