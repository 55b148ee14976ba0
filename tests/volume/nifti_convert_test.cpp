#include "volume/nifti_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/nifti_files.h"
#include "volume/nifti_record.h"
#include "volume_checks.h"

// The out-of-memory cases ask malloc for exabytes; under AddressSanitizer that must come
// back as null, as it does from glibc, instead of stopping the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// 11 columns, 7 rows, 3 slices: 231 voxels, whole blocks of the widening and a remainder.
constexpr int32_t kCols = 11, kRows = 7, kSlices = 3;
constexpr size_t kVoxels = static_cast<size_t>(kCols * kRows * kSlices);

struct WidenCase {
  const char* name;
  int16_t datatype;
  std::vector<uint8_t> pattern;  // stored values, repeated over the volume
};

void PrintTo(const WidenCase& c, std::ostream* out) { *out << c.name; }

std::vector<WidenCase> widen_cases() {
  return {
      {"Uint8", DT_UINT8, voxel_bytes<uint8_t>({0, 1, 127, 128, 254, 255, 37})},
      {"Int8", DT_INT8, voxel_bytes<int8_t>({-128, -1, 0, 1, 127, 42})},
      {"Int16", DT_INT16, voxel_bytes<int16_t>({-32768, -1, 0, 1, 32767, 1234, -999})},
      {"Uint16", DT_UINT16, voxel_bytes<uint16_t>({0, 1, 65535, 32768, 4321})},
      {"Int32", DT_INT32, voxel_bytes<int32_t>({INT32_MIN, -1, 0, 16777217, INT32_MAX, 77})},
      {"Uint32", DT_UINT32, voxel_bytes<uint32_t>({0, 4294967295u, 2147483648u, 16777217u, 5})},
      {"Float32", DT_FLOAT32, voxel_bytes<float>({-0.0f, 0.1f, -3.4e38f, 1e-40f, 7.25f})},
  };
}

// The stored bytes of a volume of `voxels`: the pattern's values in turn, voxel by voxel.
std::vector<uint8_t> stored_volume(const WidenCase& c, size_t voxels = kVoxels) {
  const size_t width = static_cast<size_t>(nifti_bitpix(c.datatype) / 8);
  const size_t values = c.pattern.size() / width;
  std::vector<uint8_t> stored;
  for (size_t i = 0; i < voxels; ++i) {
    const size_t k = (i * 3) % values;  // neighbours differ, so a shifted copy shows
    stored.insert(stored.end(), c.pattern.begin() + static_cast<std::ptrdiff_t>(k * width),
                  c.pattern.begin() + static_cast<std::ptrdiff_t>((k + 1) * width));
  }
  return stored;
}

// A record read without voxels, as load_volume reads it.
NiftiRecord header_only(const std::string& path) { return NiftiRecord::read_header(path.c_str()); }

class LoadAsFloats : public testing::TestWithParam<WidenCase> {};

TEST_P(LoadAsFloats, WidensInPlaceToWhatTheCopyingConversionGives) {
  const WidenCase& c = GetParam();
  TempDir dir;
  NiftiFileLayout layout;
  layout.nx = kCols;
  layout.ny = kRows;
  layout.nz = kSlices;
  layout.datatype = c.datatype;
  layout.voxels = stored_volume(c);
  const std::string path = dir.file("volume.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, layout));

  std::vector<float> expected(kVoxels);
  ASSERT_TRUE(convert_voxels_to_float(layout.voxels.data(), c.datatype, kVoxels, expected.data()));

  NiftiRecord image = header_only(path);
  ASSERT_NE(image.get(), nullptr);
  ASSERT_EQ(load_voxels_as_floats(image.get()), kLoadAsFloatsDone);
  EXPECT_EQ(image->datatype, DT_FLOAT32);
  EXPECT_EQ(image->nbyper, 4);
  EXPECT_EQ(float_bits(static_cast<const float*>(image->data), kVoxels),
            float_bits(expected.data(), kVoxels));

  Volume volume{};
  ASSERT_EQ(volume_from_float_image(std::move(image), &volume), kLoadOk);
  EXPECT_EQ(volume.cols, kCols);
  EXPECT_EQ(volume.rows, kRows);
  EXPECT_EQ(volume.depth, kSlices);
  EXPECT_EQ(volume.channels, 1);
  EXPECT_EQ(float_bits(volume.data, kVoxels), float_bits(expected.data(), kVoxels));
  release_volume(&volume);
}

// Large enough that the widening is shared out: the back part of the array at once on
// several threads, then the front, whose floats overlap values not yet widened.
TEST_P(LoadAsFloats, WidensOnThreadsToTheSameFloats) {
  const WidenCase& c = GetParam();
  TempDir dir;
  NiftiFileLayout layout;
  layout.nx = 131;
  layout.ny = 101;
  layout.nz = 97;
  const size_t voxels = 131 * 101 * 97;
  layout.datatype = c.datatype;
  layout.voxels = stored_volume(c, voxels);
  const std::string path = dir.file("volume.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, layout));
  std::vector<float> expected(voxels);
  ASSERT_TRUE(convert_voxels_to_float(layout.voxels.data(), c.datatype, voxels, expected.data()));

  for (const unsigned threads : {2u, 3u}) {
    NiftiRecord image = header_only(path);
    ASSERT_NE(image.get(), nullptr);
    ASSERT_EQ(load_voxels_as_floats(image.get(), threads), kLoadAsFloatsDone);
    EXPECT_EQ(float_bits(static_cast<const float*>(image->data), voxels), float_bits(expected))
        << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryNarrowDatatype, LoadAsFloats, testing::ValuesIn(widen_cases()),
                         [](const testing::TestParamInfo<WidenCase>& case_info) { return case_info.param.name; });

TEST(LoadAsFloats, LeavesOtherRecordsToTheCopyingConversion) {
  TempDir dir;
  NiftiFileLayout wide;
  wide.nx = 3;
  wide.datatype = DT_FLOAT64;
  wide.voxels = voxel_bytes<double>({1.0, 2.0, 3.0});
  ASSERT_TRUE(write_nifti_file(dir.file("wide.nii"), NiftiFileKind::kSingleFile, wide));
  NiftiFileLayout text;
  text.nx = 2;
  text.datatype = DT_INT16;
  text.voxels = voxel_bytes<int16_t>({5, 6});
  ASSERT_TRUE(write_nifti_file(dir.file("text.nia"), NiftiFileKind::kAscii, text));

  for (const char* name : {"wide.nii", "text.nia"}) {
    const NiftiRecord image = header_only(dir.file(name));
    ASSERT_NE(image.get(), nullptr) << name;
    void* const data_before = image->data;
    EXPECT_EQ(load_voxels_as_floats(image.get()), kLoadAsFloatsNotApplicable) << name;
    EXPECT_EQ(image->data, data_before) << name;
  }

  // A record that already holds its voxels is not read again.
  const NiftiRecord loaded(nifti_image_read(dir.file("wide.nii").c_str(), 1));
  ASSERT_NE(loaded.get(), nullptr);
  loaded->datatype = DT_INT16;
  loaded->nbyper = 2;
  void* const block = loaded->data;
  EXPECT_EQ(load_voxels_as_floats(loaded.get()), kLoadAsFloatsNotApplicable);
  EXPECT_EQ(loaded->data, block);
}

TEST(LoadAsFloats, AVanishedDataFileIsAReadFailureWithoutData) {
  TempDir dir;
  NiftiFileLayout layout;
  layout.nx = 4;
  layout.ny = 3;
  layout.datatype = DT_UINT8;
  layout.voxels = std::vector<uint8_t>(12, 9);
  ASSERT_TRUE(write_nifti_file(dir.file("pair.hdr"), NiftiFileKind::kNiftiPair, layout));
  const NiftiRecord image = header_only(dir.file("pair.hdr"));
  ASSERT_NE(image.get(), nullptr);
  ASSERT_EQ(std::remove(dir.file("pair.img").c_str()), 0);
  EXPECT_EQ(load_voxels_as_floats(image.get()), kLoadAsFloatsReadFailed);
  EXPECT_EQ(image->data, nullptr);
}

TEST(VolumeFromFloatImage, RefusesARecordThatIsNotFloats) {
  Volume volume{};
  EXPECT_EQ(volume_from_float_image(NiftiRecord(), &volume), kLoadNoImage);
  NiftiRecord image(nifti_simple_init_nim());
  ASSERT_NE(image.get(), nullptr);
  image->datatype = DT_INT16;
  image->nbyper = 2;
  image->data = std::calloc(1, 2);
  EXPECT_EQ(volume_from_float_image(std::move(image), &volume), kLoadNoData);
  EXPECT_EQ(volume.data, nullptr);
}

// ---------------------------------------------------------------------------------------
// Records handed over directly: the refusals the library's reader does not let through.
// Every record is freed by the hand-over; the sanitizer build checks that nothing leaks.

struct RecordCase {
  const char* name;
  int with_data;
  void (*damage)(nifti_image* image);
  int expected;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class Records : public testing::TestWithParam<RecordCase> {};

TEST_P(Records, RefuseWithTheirCodeAndLeaveTheVolume) {
  const RecordCase& c = GetParam();
  NiftiRecord image(make_record(4, 3, 2, DT_INT16, c.with_data));
  ASSERT_NE(image.get(), nullptr);
  c.damage(image.get());

  Volume volume = sentinel_volume();
  testing::internal::CaptureStdout();
  EXPECT_EQ(volume_from_nifti_image(std::move(image), &volume), c.expected);
  testing::internal::GetCapturedStdout();
  expect_same_volume(volume, sentinel_volume());
}

constexpr size_t kMaxFloats = std::numeric_limits<size_t>::max() / sizeof(float);

INSTANTIATE_TEST_SUITE_P(
    HandOver, Records,
    testing::Values(
        RecordCase{"NoData", 0, [](nifti_image*) {}, kLoadNoData},
        RecordCase{"ZeroColumns", 1, [](nifti_image* i) { i->nx = 0; }, kLoadNoData},
        RecordCase{"NegativeRows", 1, [](nifti_image* i) { i->ny = -1; }, kLoadNoData},
        RecordCase{"ZeroSlices", 1, [](nifti_image* i) { i->nz = 0; }, kLoadNoData},
        RecordCase{"MoreVoxelsThanCounted", 1, [](nifti_image* i) { i->nvox = 23; }, kLoadNoData},
        // nx*ny*nz = 2^90 wraps a 64-bit product to 0.
        RecordCase{"ExtentsWhoseProductWraps", 1, [](nifti_image* i) { i->nx = i->ny = i->nz = 1 << 30; },
                   kLoadNoData},
        RecordCase{"FloatsBeyondSizeT", 1, [](nifti_image* i) { i->nvox = kMaxFloats + 1; }, kLoadNoData},
        RecordCase{"UnsupportedType", 1, [](nifti_image* i) { i->datatype = DT_INT64; }, kLoadUnsupportedType},
        RecordCase{"FloatArrayRefused", 1, [](nifti_image* i) { i->nvox = size_t{1} << 60; }, kLoadOutOfMemory}),
    [](const testing::TestParamInfo<RecordCase>& case_info) { return case_info.param.name; });

TEST(HandOver, NoRecordIsNoImage) {
  Volume volume = sentinel_volume();
  EXPECT_EQ(volume_from_nifti_image(NiftiRecord(), &volume), kLoadNoImage);
  expect_same_volume(volume, sentinel_volume());
}

}  // namespace
