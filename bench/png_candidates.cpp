// png-candidates DIR [COUNT [NAME_PART]]
// The gallery's PNG encoder against the other encoders it could use, on COUNT (default
// 200) *.pgm files of DIR spread evenly over their name order, on one thread; with
// NAME_PART, only the current encoder and the rows whose names hold NAME_PART (for a
// profiler). Every candidate encodes every picture in memory once untimed, and libpng
// must decode each PNG to exactly the PGM's pixels (a candidate that fails is reported and
// the exit status is 1). Then three timed rounds: the pictures go in blocks of 10, and each
// block is encoded by every candidate in turn, in an order rotated from block to block, so
// the machine's noise falls on all of them alike. A row gives the PNG bytes as a share of
// the PGM bytes, the median round's milliseconds per picture (and the fastest and slowest
// round), the ratio of that median to the current encoder's, and the median of the
// rounds' own ratios. The same rounds time the gallery's other work on each picture:
// reading the PGM file, its FNV-1a hash and the record (read_grey_png_facts and
// put_png_text on the current encoder's PNG); writing the PNG file is not timed.
//
// Build and run (Release, -DKELVORA_BENCH=ON; needs libpng-dev and zlib1g-dev, and
// libspng-dev for libspng's rows, which are left out where it is missing):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELVORA_BENCH=ON
//   cmake --build build-bench -j2 --target kelvora-png-candidates
//   build-bench/bench/kelvora-png-candidates /tmp/pngc 200
// /tmp/pngc holds copies of the 1,000 pictures (671 x 617, 414 MB) that
//   build-bench/kelvora ch2better.nii features1000.txt g
// makes (ch2better.nii from mricron-data, features1000.txt from bench/make_inputs.py).
//
// Notes, 2026-12-13 (first, with libdeflate 1 as the current encoder; the encoder changed
// after, see "Adopted" below), 2 shared cores, Release build, libdeflate 1.14, zlib 1.2.13,
// libpng 1.6.39, libspng 0.7.3 (Debian's libspng-dev, installed with apt-get for this;
// built on zlib).
// `build-bench/bench/kelvora-png-candidates /tmp/pngc 200`, 10:35:15-10:36:05 UTC;
// uptime load average 2.43, 2.49, 3.38 before and 2.81, 2.58, 3.37 after (other
// workers' builds; nothing else of ours ran):
//   200 pictures, 82.8 MB of PGM; ms per picture: median of 3 rounds (fastest-slowest)
//   candidate                                     PNG/PGM       ms        (rounds)   ratio (round)
//   current encode_grey_png (libdeflate 1, Up)     15.49%    1.837   1.802-1.934      1.00    1.00
//   libdeflate 0, Up                              100.17%    0.091   0.086-0.130      0.05    0.05
//   libdeflate 1, Up                               15.49%    1.850   1.733-1.871      1.01    0.96
//   libdeflate 2, Up                               15.28%    2.001   1.987-2.048      1.09    1.08
//   libdeflate 3, Up                               15.16%    2.230   2.201-2.348      1.21    1.21
//   libdeflate 6, Up                               14.77%    3.547   3.245-3.680      1.93    1.90
//   libdeflate 1, None                             17.07%    1.989   1.847-2.051      1.08    1.06
//   libdeflate 1, Sub                              15.94%    1.804   1.754-1.874      0.98    0.97
//   libdeflate 1, Paeth                            14.84%    2.144   2.056-2.213      1.17    1.14
//   libdeflate 1, per-row                          15.02%    2.545   2.533-2.630      1.39    1.38
//   zlib 1, Up                                     16.87%    2.312   2.279-2.333      1.26    1.24
//   zlib 1, Up Z_RLE                               15.79%    2.142   2.098-2.244      1.17    1.14
//   zlib 1, Up Z_HUFFMAN_ONLY                      25.09%    2.875   2.844-3.070      1.56    1.55
//   libpng writer 1, Up                            16.89%    2.650   2.571-2.779      1.44    1.44
//   libpng writer 1, Up Z_RLE                      15.81%    2.382   2.296-2.458      1.30    1.27
//   libpng writer 1, default filters               16.53%    5.502   5.235-5.711      2.99    3.05
//   libpng writer 1, default filters Z_RLE         13.47%    4.999   4.959-5.119      2.72    2.77
//   libspng 1, Up                                  16.89%    2.897   2.775-3.141      1.58    1.61
//   libspng 1, Up Z_RLE                            15.81%    2.700   2.626-2.726      1.47    1.48
//   own run-only deflate, Up, one block            15.95%    1.186   1.125-1.246      0.65    0.66
//   own run-only deflate, Up, 64 KiB blocks        15.77%    1.205   1.190-1.280      0.66    0.67
//   own run-only deflate, Up, 16 KiB blocks        15.83%    1.443   1.395-1.488      0.79    0.76
//   (read the PGM file)                                      0.092   0.091-0.237      0.05    0.05
//   (FNV-1a of the PGM)                                      0.182   0.181-0.185      0.10    0.10
//   (record: facts + tEXt)                                   0.019   0.019-0.019      0.01    0.01
// The same for all 1,000 pictures, the own encoder's rows only
// (`build-bench/bench/kelvora-png-candidates /tmp/pngc 1000 own`, 10:36:06-10:36:40 UTC,
// load average 2.83 before, 2.97 after):
//   candidate                                     PNG/PGM       ms        (rounds)   ratio (round)
//   current encode_grey_png (libdeflate 1, Up)     15.91%    1.871   1.821-1.906      1.00    1.00
//   own run-only deflate, Up, one block            16.39%    1.256   1.107-1.276      0.67    0.66
//   own run-only deflate, Up, 64 KiB blocks        16.21%    1.291   1.169-1.303      0.69    0.68
//   own run-only deflate, Up, 16 KiB blocks        16.26%    1.621   1.421-1.621      0.87    0.85
//
// How far to trust the times: "libdeflate 1, Up" is the current encoder's own algorithm
// (the same bytes), so its 0.96 to 1.01 here (0.93 to 0.98 in three earlier runs of the
// same 200) is the noise; in those runs the own run-only deflater's ratio was 0.58, 0.62
// and 0.67, and the current encoder took 1.9 to 2.1 ms.
//
// Conclusion. No library candidate is faster than the current encoder by more than the
// noise within the 25% size target: libdeflate 1 with Sub (0.97, 15.94%) is a tie and
// larger; levels 2, 3, 6 and the other filters take more time for PNGs at most 5%
// smaller; zlib, libpng's writer and libspng take 1.14 to 3.05 times as long (Z_RLE close
// in size, Z_HUFFMAN_ONLY misses the size target at 25.09%); libdeflate level 0 is 0.05
// but only stores, 100% of the PGM. The fastest within the target is the
// experiment of rle_deflate.h, Up rows deflated as literals and runs at distance 1 under
// one dynamic-Huffman block: 0.65 of the current encoder's time on the 200 (0.66 to 0.67
// on all 1,000), i.e. about 1.5 times as fast, at 15.95% of the PGM bytes (16.39% on
// all 1,000, against 15.91% today). Blocks of 64 KiB are a little smaller and no faster.
// Share of a picture's measured work (read + hash + record + encode): the current encoder
// 86% (1.837 of 2.130 ms), the own deflater 80%, the FNV-1a hash then 12%.
//
// Adopted: the run-only deflater, in blocks of 64 KiB, is now the gallery's encoder
// (src/image/run_deflate.h, with its tests and a fuzz target); the experiment's copy here
// is gone and "current" means it. The same command afterwards, 10:41:29-10:42:12 UTC, load
// average 1.63 before and 1.29 after:
//   candidate                                     PNG/PGM       ms        (rounds)   ratio (round)
//   current encode_grey_png (run-only, Up, 64 KiB)   15.77%    1.141   1.091-1.156      1.00    1.00
//   libdeflate 0, Up                              100.17%    0.094   0.092-0.094      0.08    0.08
//   libdeflate 1, Up  (the encoder before)         15.49%    1.739   1.713-1.760      1.52    1.52
//   libdeflate 1, Sub                              15.94%    1.740   1.715-1.754      1.53    1.53
//   zlib 1, Up Z_RLE                               15.79%    2.080   2.036-2.100      1.82    1.82
//   libpng writer 1, Up Z_RLE                      15.81%    2.342   2.309-2.363      2.05    2.05
//   libspng 1, Up Z_RLE                            15.81%    2.707   2.592-2.714      2.37    2.37
//   (read the PGM file)                                      0.190   0.175-0.191      0.17    0.16
//   (FNV-1a of the PGM)                                      0.179   0.178-0.180      0.16    0.16
//   (record: facts + tEXt)                                   0.013   0.013-0.014      0.01    0.01
// (the other rows as before, each 1.5 to 4.7 times the current encoder's time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "gallery/grey_picture.h"
#include "gallery/gallery_ids.h"
#include "image/png_text.h"
#include "png_candidate_encoders.h"

namespace {

constexpr int kRounds = 3;
constexpr size_t kBlock = 10;

struct Picture {
  std::string path;
  std::vector<uint8_t> file;  // the whole PGM file
  GreyPixels grey;            // points into `file`
};

// A timed row: an encoder, or a piece of the gallery's other work on picture i.
struct Row {
  std::string name;
  std::function<bool(size_t)> run;
  PngCandidate* encoder = nullptr;  // for encoders: the output's size
  uint64_t png_bytes = 0;
  double seconds[kRounds] = {};
  bool failed = false;
};

std::vector<std::string> pgm_paths(const std::string& dir, size_t count) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pgm") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  // Names sort by the feature's x, so the subset is spread over the whole list.
  std::vector<std::string> paths;
  const size_t n = names.size();
  const size_t take = std::min(count, n);
  for (size_t k = 0; k < take; ++k) paths.push_back(dir + "/" + names[k * n / take]);
  return paths;
}

bool load(const std::string& path, Picture* picture) {
  GreyPicture grey;
  if (read_pgm_file(path.c_str(), &grey) != kPgmOk) return false;
  picture->path = path;
  picture->file.assign(grey.storage, grey.storage + grey.file_size);
  picture->grey.pixels = picture->file.data() + (grey.pixels - grey.storage);
  picture->grey.width = grey.width;
  picture->grey.height = grey.height;
  return true;
}

double median_of(const double (&values)[kRounds]) {
  double sorted[kRounds];
  std::copy(values, values + kRounds, sorted);
  std::sort(sorted, sorted + kRounds);
  return sorted[kRounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s DIR [COUNT [NAME_PART]]\n", argv[0]);
    return 2;
  }
  const size_t count = argc >= 3 ? static_cast<size_t>(std::strtoul(argv[2], nullptr, 10)) : 200;
  std::vector<Picture> pictures;
  uint64_t pgm_bytes = 0;
  for (const std::string& path : pgm_paths(argv[1], count)) {
    Picture picture;
    if (!load(path, &picture)) {
      std::fprintf(stderr, "%s: not a readable eight-bit PGM\n", path.c_str());
      return 1;
    }
    pgm_bytes += picture.file.size();
    pictures.push_back(std::move(picture));
  }
  if (pictures.empty()) {
    std::fprintf(stderr, "%s: no .pgm files\n", argv[1]);
    return 1;
  }

  std::vector<std::unique_ptr<PngCandidate>> encoders;
  encoders.push_back(current_encoder());
  for (int level : {0, 1, 2, 3, 6}) encoders.push_back(libdeflate_encoder(level, RowFilter::kUp));
  for (RowFilter f : {RowFilter::kNone, RowFilter::kSub, RowFilter::kPaeth, RowFilter::kPerRow}) {
    encoders.push_back(libdeflate_encoder(1, f));
  }
  for (ZlibStrategy s : {ZlibStrategy::kDefault, ZlibStrategy::kRle, ZlibStrategy::kHuffmanOnly}) {
    encoders.push_back(zlib_encoder(1, s));
  }
  for (bool up : {true, false}) {
    for (ZlibStrategy s : {ZlibStrategy::kDefault, ZlibStrategy::kRle}) encoders.push_back(libpng_encoder(1, up, s));
  }
#ifdef KELVORA_HAVE_SPNG
  for (ZlibStrategy s : {ZlibStrategy::kDefault, ZlibStrategy::kRle}) encoders.push_back(spng_encoder(1, true, s));
#else
  std::printf("libspng: not built in (install libspng-dev and configure again)\n");
#endif

  std::vector<Row> rows;
  for (auto& encoder : encoders) {
    PngCandidate* e = encoder.get();
    rows.push_back({e->name(), [e, &pictures](size_t i) { return e->encode(pictures[i].grey); }, e});
  }
  // The gallery's other work on a picture, for its share of the whole.
  GreyPicture read_back;
  rows.push_back({"(read the PGM file)", [&](size_t i) {
                    return read_pgm_file(pictures[i].path.c_str(), &read_back) == kPgmOk;
                  }});
  volatile uint64_t hash_sink = 0;
  rows.push_back({"(FNV-1a of the PGM)", [&](size_t i) {
                    hash_sink = hash_sink ^ fnv1a_64(pictures[i].file.data(), pictures[i].file.size());
                    return true;
                  }});
  std::vector<std::vector<uint8_t>> current_pngs(pictures.size());
  PngBuffer recorded;
  rows.push_back({"(record: facts + tEXt)", [&](size_t i) {
                    GreyPngFacts facts;
                    const std::vector<uint8_t>& png = current_pngs[i];
                    return read_grey_png_facts(png.data(), png.size(), "kelvora-pgm", &facts) &&
                           put_png_text(png.data(), png.size(), "kelvora-pgm",
                                        "a3f1c2d4e5f60718 1234567890 42 1700000000123456789", &recorded) == kPngOk;
                  }});

  if (argc == 4) {
    const std::string part = argv[3];
    rows.erase(std::remove_if(rows.begin() + 1, rows.end(),
                              [&](const Row& r) { return r.name.find(part) == std::string::npos; }),
               rows.end());
  }

  // Untimed: every PNG must decode to its picture.
  for (Row& row : rows) {
    if (row.encoder == nullptr) continue;
    for (size_t i = 0; i < pictures.size() && !row.failed; ++i) {
      row.failed = !row.run(i) || !decodes_to(row.encoder->data(), row.encoder->size(), pictures[i].grey);
      row.png_bytes += row.encoder->size();
      if (&row == &rows[0]) current_pngs[i].assign(row.encoder->data(), row.encoder->data() + row.encoder->size());
    }
    if (row.failed) std::fprintf(stderr, "%s: a PNG failed or does not decode to its picture\n", row.name.c_str());
  }

  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t start = 0, block = 0; start < pictures.size(); start += kBlock, ++block) {
      const size_t end = std::min(start + kBlock, pictures.size());
      for (size_t k = 0; k < rows.size(); ++k) {
        Row& row = rows[(k + block + static_cast<size_t>(round)) % rows.size()];
        if (row.failed) continue;
        const Clock::time_point t0 = Clock::now();
        for (size_t i = start; i < end; ++i) row.failed = !row.run(i) || row.failed;
        row.seconds[round] += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
  }

  const double per = 1000.0 / static_cast<double>(pictures.size());
  const double current_ms = median_of(rows[0].seconds) * per;
  std::printf("%zu pictures, %.1f MB of PGM; ms per picture: median of %d rounds (fastest-slowest)\n",
              pictures.size(), static_cast<double>(pgm_bytes) / 1e6, kRounds);
  std::printf("%-44s %8s %8s %15s %7s %7s\n", "candidate", "PNG/PGM", "ms", "(rounds)", "ratio", "(round)");
  for (const Row& row : rows) {
    if (row.failed) {
      std::printf("%-44s FAILED\n", row.name.c_str());
      continue;
    }
    const double ms = median_of(row.seconds) * per;
    const double low = *std::min_element(row.seconds, row.seconds + kRounds) * per;
    const double high = *std::max_element(row.seconds, row.seconds + kRounds) * per;
    char share[16] = "";
    if (row.encoder != nullptr) {
      std::snprintf(share, sizeof share, "%.2f%%", 100.0 * static_cast<double>(row.png_bytes) / static_cast<double>(pgm_bytes));
    }
    // Each round's candidates ran side by side, so a round's ratio is spared the drift
    // from round to round.
    double ratios[kRounds];
    for (int r = 0; r < kRounds; ++r) ratios[r] = row.seconds[r] / rows[0].seconds[r];
    std::printf("%-44s %8s %8.3f %7.3f-%-7.3f %7.2f %7.2f\n", row.name.c_str(), share, ms, low, high, ms / current_ms,
                median_of(ratios));
  }
  const bool any_failed = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.failed; });
  return any_failed ? 1 : 0;
}
