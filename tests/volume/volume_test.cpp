// Loading a volume: the stored layout and extents, every file kind and name the library
// resolves, crafted and cut files, and the release of what a load gave.
#include "kelvora/volume.h"
#include "volume/volume_loading.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/nifti_files.h"
#include "support/process.h"
#include "volume_checks.h"

namespace {

// ---------------------------------------------------------------------------------------
// Layout and extents.

// 10 columns, 20 rows, 3 slices; voxel i stores i.
NiftiFileLayout counting_layout(int32_t nx, int32_t ny, int32_t nz, int32_t nt) {
  NiftiFileLayout layout;
  layout.nx = nx;
  layout.ny = ny;
  layout.nz = nz;
  layout.nt = nt;
  layout.datatype = DT_INT16;
  std::vector<int16_t> values(static_cast<size_t>(nx * ny * nz * nt));
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>(i);
  layout.voxels = voxel_bytes(values);
  return layout;
}

TEST(LoadVolume, KeepsTheStoredOrderColumnsFastest) {
  TempDir dir;
  const std::string path = dir.file("layout.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, counting_layout(10, 20, 3, 1)));

  Volume volume = sentinel_volume();
  ASSERT_EQ(load_volume(path.c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, 10);
  EXPECT_EQ(volume.rows, 20);
  EXPECT_EQ(volume.depth, 3);
  EXPECT_EQ(volume.frames, 1);
  EXPECT_EQ(volume.channels, 1);
  EXPECT_EQ(volume.spare1, nullptr);
  EXPECT_EQ(volume.spare2, nullptr);
  EXPECT_EQ(volume.data[1], 1.0f);     // column 1, row 0
  EXPECT_EQ(volume.data[10], 10.0f);   // column 0, row 1
  EXPECT_EQ(volume.data[200], 200.0f); // slice 1 begins
  EXPECT_EQ(volume.data[599], 599.0f); // last voxel
  release_volume(&volume);
}

TEST(LoadVolume, KeepsTheFramesOfAFourDimensionalImage) {
  TempDir dir;
  const std::string path = dir.file("series.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, counting_layout(4, 3, 2, 5)));

  Volume volume{};
  ASSERT_EQ(load_volume(path.c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, 4);
  EXPECT_EQ(volume.rows, 3);
  EXPECT_EQ(volume.depth, 2);
  EXPECT_EQ(volume.frames, 5);
  EXPECT_EQ(volume.data[24], 24.0f);   // frame 1 begins
  EXPECT_EQ(volume.data[119], 119.0f); // last voxel of the last frame
  release_volume(&volume);
}

TEST(LoadVolume, ReloadsIntoAReleasedVolume) {
  TempDir dir;
  const std::string first = dir.file("first.nii");
  const std::string second = dir.file("second.nii");
  ASSERT_TRUE(write_nifti_file(first, NiftiFileKind::kSingleFile, counting_layout(5, 4, 3, 1)));
  ASSERT_TRUE(write_nifti_file(second, NiftiFileKind::kSingleFile, counting_layout(2, 7, 6, 1)));

  Volume volume{};
  ASSERT_EQ(load_volume(first.c_str(), &volume), kLoadOk);
  release_volume(&volume);
  ASSERT_EQ(load_volume(second.c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, 2);
  EXPECT_EQ(volume.rows, 7);
  EXPECT_EQ(volume.depth, 6);
  EXPECT_EQ(volume.data[83], 83.0f);
  release_volume(&volume);
}

// A load asked to keep bytes keeps the stored values of a UINT8 image, plain or compressed,
// in Volume::bytes and makes no floats; any other datatype, or a load not asked, gives floats.
TEST(LoadVolume, KeepsTheStoredBytesOfAUint8ImageWhenAsked) {
  TempDir dir;
  const NiftiFileLayout bytes = byte_layout(37, 7, 5, 13);
  ASSERT_TRUE(write_nifti_file(dir.file("bytes.nii"), NiftiFileKind::kSingleFile, bytes));
  ASSERT_TRUE(write_nifti_file(dir.file("bytes.nii.gz"), NiftiFileKind::kSingleFile, bytes));
  ASSERT_TRUE(write_nifti_file(dir.file("shorts.nii"), NiftiFileKind::kSingleFile, counting_layout(37, 7, 5, 1)));
  struct Case {
    const char* file;
    bool keep_bytes;
    bool kept;
  } cases[] = {
      {"bytes.nii", true, true},
      {"bytes.nii.gz", true, true},
      {"bytes.nii", false, false},
      {"shorts.nii", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.keep_bytes ? " keep bytes" : ""));
    LoadOptions options;
    options.threads = 2;
    options.keep_bytes = c.keep_bytes;
    Volume volume{};
    ASSERT_EQ(load_volume_with(dir.file(c.file).c_str(), &volume, options), kLoadOk);
    EXPECT_EQ(volume.cols, 37);
    EXPECT_EQ(volume.rows, 7);
    EXPECT_EQ(volume.depth, 5);
    EXPECT_EQ(volume.bytes != nullptr, c.kept);
    EXPECT_EQ(volume.data == nullptr, c.kept);
    for (size_t i = 0; i < 37 * 7 * 5; ++i) {
      const float value = c.kept ? volume.bytes[i] : volume.data[i];
      const float stored = std::string(c.file) == "shorts.nii" ? static_cast<float>(i) : bytes.voxels[i];
      ASSERT_EQ(value, stored) << i;
    }
    release_volume(&volume);
    EXPECT_EQ(volume.bytes, nullptr);
    EXPECT_EQ(volume.data, nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// File kinds and the names the library resolves.

struct FileKindCase {
  const char* name;
  NiftiFileKind kind;
  const char* written_as;
  const char* loaded_as;
};

void PrintTo(const FileKindCase& c, std::ostream* os) { *os << c.name; }

class FileKinds : public testing::TestWithParam<FileKindCase> {};

TEST_P(FileKinds, LoadsByEveryNameTheLibraryResolves) {
  const FileKindCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(write_nifti_file(dir.file(c.written_as), c.kind, counting_layout(5, 4, 3, 1)));

  Volume volume{};
  ASSERT_EQ(load_volume(dir.file(c.loaded_as).c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, 5);
  EXPECT_EQ(volume.rows, 4);
  EXPECT_EQ(volume.depth, 3);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(volume.data[i], static_cast<float>(i)) << i;
  release_volume(&volume);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, FileKinds,
    testing::Values(FileKindCase{"SingleFile", NiftiFileKind::kSingleFile, "a.nii", "a.nii"},
                    FileKindCase{"SingleFileByBase", NiftiFileKind::kSingleFile, "a.nii", "a"},
                    FileKindCase{"Gzipped", NiftiFileKind::kSingleFile, "a.nii.gz", "a.nii.gz"},
                    FileKindCase{"NiftiPairByHdr", NiftiFileKind::kNiftiPair, "a.hdr", "a.hdr"},
                    FileKindCase{"NiftiPairByImg", NiftiFileKind::kNiftiPair, "a.hdr", "a.img"},
                    FileKindCase{"NiftiPairByBase", NiftiFileKind::kNiftiPair, "a.hdr", "a"},
                    FileKindCase{"AnalyzeByHdr", NiftiFileKind::kAnalyzePair, "a.hdr", "a.hdr"},
                    FileKindCase{"AnalyzeByImg", NiftiFileKind::kAnalyzePair, "a.hdr", "a.img"},
                    FileKindCase{"AnalyzeByBase", NiftiFileKind::kAnalyzePair, "a.hdr", "a"},
                    FileKindCase{"Text", NiftiFileKind::kAscii, "a.nia", "a.nia"}),
    [](const testing::TestParamInfo<FileKindCase>& case_info) { return case_info.param.name; });

TEST(LoadVolume, MissingPathLeavesTheVolumeAndPrintsNothing) {
  TempDir dir;
  Volume released{4, 5, 6, 1, 1, nullptr, nullptr, nullptr, nullptr};
  for (Volume before : {Volume{}, released, sentinel_volume()}) {
    Volume volume = before;
    std::string printed;
    EXPECT_EQ(load_capturing_stdout(dir.file("absent.nii"), &volume, &printed), kLoadNoImage);
    EXPECT_EQ(printed, "");
    expect_same_volume(volume, before);
  }
}

// ---------------------------------------------------------------------------------------
// Crafted single-file images the library is handed without its own writer.

TEST(RawNiftiFile, AWellFormedOneLoads) {
  TempDir dir;
  const std::vector<uint16_t> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                        21, 22, 23, 60000};
  const std::string path = dir.file("raw.nii");
  ASSERT_TRUE(write_binary_file(path, raw_nifti_bytes(raw_nifti_header(4, 3, 2, DT_UINT16), voxel_bytes(values))));

  Volume volume{};
  ASSERT_EQ(load_volume(path.c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, 4);
  EXPECT_EQ(volume.rows, 3);
  EXPECT_EQ(volume.depth, 2);
  EXPECT_EQ(volume.data[5], 6.0f);
  EXPECT_EQ(volume.data[23], 60000.0f);
  release_volume(&volume);
}

// What the library does with a header decides between two outcomes: refused (by the
// library, or by the loader for data the file does not hold or a spatial extent below 1,
// which the library would quietly read as 1), or repaired by the library into a
// consistent image, which must then load within the bytes the file holds.
enum class Outcome { kRefused, kRefusedOrConsistent };

struct BrokenHeaderCase {
  const char* name;
  void (*damage)(nifti_1_header* header);
  size_t stored_bytes;  // of the 4x3x2 INT16 image's 48
  Outcome outcome;
};

void PrintTo(const BrokenHeaderCase& c, std::ostream* os) { *os << c.name; }

class BrokenHeaders : public testing::TestWithParam<BrokenHeaderCase> {};

TEST_P(BrokenHeaders, AreRefusedOrLoadOnlyWhatTheFileHolds) {
  const BrokenHeaderCase& c = GetParam();
  nifti_1_header header = raw_nifti_header(4, 3, 2, DT_INT16);
  c.damage(&header);
  std::vector<uint8_t> stored(c.stored_bytes);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + 1);
  TempDir dir;
  const std::string path = dir.file("broken.nii");
  ASSERT_TRUE(write_binary_file(path, raw_nifti_bytes(header, stored)));

  Volume volume = sentinel_volume();
  std::string printed;
  const int result = load_capturing_stdout(path, &volume, &printed);
  if (c.outcome == Outcome::kRefused || result < 0) {
    EXPECT_LT(result, 0);
    expect_same_volume(volume, sentinel_volume());
    return;
  }
  ASSERT_EQ(result, kLoadOk);
  EXPECT_GE(volume.cols, 1);
  EXPECT_GE(volume.rows, 1);
  EXPECT_GE(volume.depth, 1);
  EXPECT_LE(int64_t{volume.cols} * volume.rows * volume.depth, 24);
  release_volume(&volume);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, BrokenHeaders,
    testing::Values(
        BrokenHeaderCase{"DimsLargerThanData", [](nifti_1_header* h) { h->dim[3] = 40; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"DataCutShort", [](nifti_1_header*) {}, 47, Outcome::kRefused},
        BrokenHeaderCase{"DataOffsetPastTheEnd", [](nifti_1_header* h) { h->vox_offset = 4096.0f; }, 48,
                         Outcome::kRefused},
        BrokenHeaderCase{"ZeroColumns", [](nifti_1_header* h) { h->dim[1] = 0; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"TooManyDimensions", [](nifti_1_header* h) { h->dim[0] = 9; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"HugeExtents", [](nifti_1_header* h) { h->dim[1] = h->dim[2] = h->dim[3] = 32767; }, 48,
                         Outcome::kRefused},
        BrokenHeaderCase{"UnknownDatatype", [](nifti_1_header* h) { h->datatype = 3; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"ZeroSlices", [](nifti_1_header* h) { h->dim[3] = 0; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"ZeroRows", [](nifti_1_header* h) { h->dim[2] = 0; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"NegativeRows", [](nifti_1_header* h) { h->dim[2] = -3; }, 48, Outcome::kRefused},
        BrokenHeaderCase{"NoDimensions", [](nifti_1_header* h) { h->dim[0] = 0; }, 48, Outcome::kRefused},
        // Beyond the three spatial extents a zero is read as 1, as old ANALYZE writers meant it.
        BrokenHeaderCase{"ZeroFrames", [](nifti_1_header* h) { h->dim[0] = 4; h->dim[4] = 0; }, 48,
                         Outcome::kRefusedOrConsistent},
        BrokenHeaderCase{"WrongHeaderSize", [](nifti_1_header* h) { h->sizeof_hdr = 100; }, 48,
                         Outcome::kRefusedOrConsistent}),
    [](const testing::TestParamInfo<BrokenHeaderCase>& case_info) { return case_info.param.name; });

TEST(RawNiftiFile, ATruncatedHeaderIsRefused) {
  TempDir dir;
  std::vector<uint8_t> bytes = raw_nifti_bytes(raw_nifti_header(4, 3, 2, DT_INT16), std::vector<uint8_t>(48, 1));
  bytes.resize(200);
  const std::string path = dir.file("short.nii");
  ASSERT_TRUE(write_binary_file(path, bytes));

  Volume volume = sentinel_volume();
  std::string printed;
  EXPECT_EQ(load_capturing_stdout(path, &volume, &printed), kLoadNoImage);
  expect_same_volume(volume, sentinel_volume());
}

// A file of a few hundred bytes whose header claims gigabytes is refused from its size
// alone: the library never gets to allocate (or zero-fill) the block. When it did, the
// first claim cost 4 GB of address space and a "nifti_read_buffer" warning, and the
// second failed inside the library ("failed to alloc", kLoadNoImage).
TEST(RawNiftiFile, HugeClaimsAreRefusedBeforeTheLibraryAllocates) {
  struct Claim {
    int16_t extent;
    int16_t datatype;
  };
  for (const Claim claim : {Claim{1000, DT_FLOAT32}, Claim{32767, DT_FLOAT64}}) {
    TempDir dir;
    const std::string path = dir.file("huge.nii");
    const nifti_1_header header = raw_nifti_header(claim.extent, claim.extent, claim.extent, claim.datatype);
    ASSERT_TRUE(write_binary_file(path, raw_nifti_bytes(header, std::vector<uint8_t>(48, 1))));

    Volume volume = sentinel_volume();
    testing::internal::CaptureStderr();
    const int result = load_volume(path.c_str(), &volume);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kLoadNoData) << claim.extent;
    EXPECT_EQ(diagnostics.find("nifti_read_buffer"), std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("alloc"), std::string::npos) << diagnostics;
    expect_same_volume(volume, sentinel_volume());
  }
}

// ---------------------------------------------------------------------------------------
// Compressed images cut short: the library's own load fills what the stream lacks and
// reports success, with only a warning on standard error, so the loader counts the bytes.

struct CutStreamCase {
  const char* name;
  int16_t datatype;              // UINT8 is widened in the float array, FLOAT64 copied after the read
  size_t (*kept)(size_t whole);  // bytes of the compressed file left
};

void PrintTo(const CutStreamCase& c, std::ostream* os) { *os << c.name; }

class CutStreams : public testing::TestWithParam<CutStreamCase> {};

TEST_P(CutStreams, AreRefusedAndLeaveTheVolume) {
  const CutStreamCase& c = GetParam();
  // 23 x 17 x 11 voxels of noise: the stream is about as long as the voxels, so every cut
  // below loses some of them, the 8-byte gzip trailer aside.
  NiftiFileLayout layout;
  layout.nx = 23;
  layout.ny = 17;
  layout.nz = 11;
  layout.datatype = c.datatype;
  layout.voxels = noise_bytes(static_cast<size_t>(23 * 17 * 11 * nifti_bitpix(c.datatype) / 8));
  TempDir dir;
  const std::string whole = dir.file("whole.nii.gz");
  ASSERT_TRUE(write_nifti_file(whole, NiftiFileKind::kSingleFile, layout));

  // The whole file loads, so the cut alone is what the load refuses.
  Volume volume{};
  ASSERT_EQ(load_volume(whole.c_str(), &volume), kLoadOk);
  EXPECT_EQ(volume.cols * volume.rows * volume.depth, 23 * 17 * 11);
  release_volume(&volume);

  const std::string bytes = read_file_bytes(whole);
  ASSERT_GT(bytes.size(), layout.voxels.size());
  const std::string path = dir.file("cut.nii.gz");
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(c.kept(bytes.size()));
  ASSERT_TRUE(write_binary_file(path, std::vector<uint8_t>(bytes.begin(), end)));

  for (const bool keep_bytes : {false, true}) {
    SCOPED_TRACE(keep_bytes ? "keep bytes" : "floats");
    LoadOptions options;
    options.keep_bytes = keep_bytes;
    volume = sentinel_volume();
    std::string printed;
    EXPECT_EQ(load_capturing_stdout(path, &volume, &printed, options), kLoadNoImage);
    EXPECT_EQ(printed, "");
    expect_same_volume(volume, sentinel_volume());
  }
}

INSTANTIATE_TEST_SUITE_P(
    GzipCut, CutStreams,
    testing::Values(CutStreamCase{"Uint8HalfTheStream", DT_UINT8, [](size_t whole) { return whole / 2; }},
                    CutStreamCase{"Uint8LastVoxels", DT_UINT8, [](size_t whole) { return whole - 8 - 40; }},
                    CutStreamCase{"Float64HalfTheStream", DT_FLOAT64, [](size_t whole) { return whole / 2; }},
                    CutStreamCase{"Float64LastVoxels", DT_FLOAT64, [](size_t whole) { return whole - 8 - 40; }}),
    [](const testing::TestParamInfo<CutStreamCase>& case_info) { return case_info.param.name; });

// ---------------------------------------------------------------------------------------
// Release.

TEST(ReleaseVolume, OnAnEmptyVolumeChangesNothing) {
  Volume volume{};
  EXPECT_EQ(release_volume(&volume), 1);
  expect_same_volume(volume, Volume{});
}

TEST(ReleaseVolume, FreesEveryArrayOnceAndKeepsTheExtents) {
  Volume volume{3, 4, 5, 2, 1, nullptr, nullptr, nullptr, nullptr};
  volume.data = static_cast<float*>(std::malloc(3 * 4 * 5 * 2 * sizeof(float)));
  volume.spare1 = static_cast<float*>(std::malloc(sizeof(float)));
  volume.spare2 = static_cast<float*>(std::malloc(sizeof(float)));
  ASSERT_NE(volume.data, nullptr);

  EXPECT_EQ(release_volume(&volume), 1);
  const Volume released{3, 4, 5, 2, 1, nullptr, nullptr, nullptr, nullptr};
  expect_same_volume(volume, released);
  EXPECT_EQ(release_volume(&volume), 1);  // a second release must not free again
  expect_same_volume(volume, released);
}

TEST(ReleaseVolume, AfterALoadKeepsTheImageExtents) {
  TempDir dir;
  const std::string path = dir.file("kept.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, counting_layout(6, 5, 4, 1)));
  Volume volume{};
  ASSERT_EQ(load_volume(path.c_str(), &volume), kLoadOk);
  release_volume(&volume);
  expect_same_volume(volume, Volume{4, 5, 6, 1, 1, nullptr, nullptr, nullptr, nullptr});
}

}  // namespace
