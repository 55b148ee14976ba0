// The conversion of stored voxels to floats: every datatype of the table, bit for bit
// (directly, and loaded from a file with its scaling ignored), the datatypes outside it, and
// the library-facing reg_changeDatatype.
#include "kelvora/volume.h"
#include "volume/volume_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/nifti_files.h"
#include "volume/nifti_convert.h"
#include "volume/nifti_record.h"
#include "volume_checks.h"

// The out-of-memory cases ask malloc for exabytes; under AddressSanitizer that must come
// back as null, as it does from glibc, instead of stopping the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr size_t kMaxFloats = std::numeric_limits<size_t>::max() / sizeof(float);

// ---------------------------------------------------------------------------------------
// Every datatype of the conversion table, with its extremes and the rounding points.

struct ConversionCase {
  const char* name;
  int datatype;
  int bytes_per_value;
  std::vector<uint8_t> stored;
  std::vector<float> expected;  // compared bit for bit
};

double nextafter_up(double value) { return std::nextafter(value, kInf); }

std::vector<ConversionCase> conversion_cases() {
  const double float_max = std::numeric_limits<float>::max();
  const double half_ulp_above_max = float_max + std::ldexp(1.0, 103);
  return {
      {"Uint8", DT_UINT8, 1, voxel_bytes<uint8_t>({0, 1, 255, 128}), {0.0f, 1.0f, 255.0f, 128.0f}},
      {"Int8", DT_INT8, 1, voxel_bytes<int8_t>({-128, -1, 127, 0}), {-128.0f, -1.0f, 127.0f, 0.0f}},
      {"Int16", DT_INT16, 2, voxel_bytes<int16_t>({-32768, 32767, -1}), {-32768.0f, 32767.0f, -1.0f}},
      {"Uint16", DT_UINT16, 2, voxel_bytes<uint16_t>({65535, 0, 32768}), {65535.0f, 0.0f, 32768.0f}},
      // 16777217 and 16777221 are ties (to even: down, down); 16777219 a tie going up,
      // which truncation would miss.
      {"Int32", DT_INT32, 4,
       voxel_bytes<int32_t>({16777217, 16777219, 16777221, -16777219, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max()}),
       {16777216.0f, 16777220.0f, 16777220.0f, -16777220.0f, -2147483648.0f, 2147483648.0f}},
      {"Uint32", DT_UINT32, 4, voxel_bytes<uint32_t>({4294967295u, 2147483648u, 16777219u, 0u}),
       {4294967296.0f, 2147483648.0f, 16777220.0f, 0.0f}},
      // 0.1 rounds up to 0x3dcccccd; 1 + 2^-24 is a tie that goes to 1; just under the
      // half ulp above FLT_MAX stays finite, the tie itself goes to infinity.
      {"Float64", DT_FLOAT64, 8,
       voxel_bytes<double>({1e300, -1e300, 0.1, 1.0 + std::ldexp(1.0, -24), std::nextafter(half_ulp_above_max, 0.0),
                            half_ulp_above_max, -0.0, nextafter_up(0.0)}),
       {kInf, -kInf, 0.1f, 1.0f, std::numeric_limits<float>::max(), kInf, -0.0f, 0.0f}},
      // The library itself zeroes non-finite floats it reads, so these stay finite.
      {"Float32", DT_FLOAT32, 4,
       voxel_bytes<float>({-0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(), 0.1f}),
       {-0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(), 0.1f}},
  };
}

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ConvertsEveryStoredValue) {
  const ConversionCase& c = GetParam();
  ASSERT_EQ(datatype_size(c.datatype), c.bytes_per_value);
  ASSERT_EQ(c.stored.size(), c.expected.size() * static_cast<size_t>(c.bytes_per_value));

  // The values repeated to 37: two whole blocks of a vectorised loop and a remainder.
  const size_t count = 37;
  const size_t width = static_cast<size_t>(c.bytes_per_value);
  std::vector<uint8_t> stored;
  std::vector<float> expected;
  for (size_t i = 0; i < count; ++i) {
    const size_t k = i % c.expected.size();
    stored.insert(stored.end(), c.stored.begin() + static_cast<std::ptrdiff_t>(k * width),
                  c.stored.begin() + static_cast<std::ptrdiff_t>((k + 1) * width));
    expected.push_back(c.expected[k]);
  }
  std::vector<float> out(count + 1, 42.0f);
  EXPECT_TRUE(convert_voxels_to_float(stored.data(), c.datatype, count, out.data()));
  EXPECT_EQ(float_bits(out.data(), count), float_bits(expected));
  EXPECT_EQ(out.back(), 42.0f) << "wrote past count";
}

TEST_P(Conversion, LoadsFromAFileUnscaled) {
  const ConversionCase& c = GetParam();
  TempDir dir;
  NiftiFileLayout layout;
  layout.nx = static_cast<int32_t>(c.expected.size());
  layout.datatype = c.datatype;
  layout.voxels = c.stored;
  layout.scl_slope = 2.0f;
  layout.scl_inter = 10.0f;
  const std::string path = dir.file("values.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, layout));

  Volume volume{};
  ASSERT_EQ(load_volume(path.c_str(), &volume), kLoadOk);
  EXPECT_EQ(float_bits(volume.data, c.expected.size()), float_bits(c.expected));
  release_volume(&volume);
}

INSTANTIATE_TEST_SUITE_P(EveryDatatype, Conversion, testing::ValuesIn(conversion_cases()),
                         [](const testing::TestParamInfo<ConversionCase>& case_info) { return case_info.param.name; });

TEST(ConvertVoxels, PassesNonFiniteValuesThrough) {
  const uint32_t payload_nan_bits = 0x7fc01234u;
  float payload_nan;
  std::memcpy(&payload_nan, &payload_nan_bits, sizeof(payload_nan));
  const std::vector<float> floats = {-kInf, payload_nan, kInf};
  std::vector<float> out(3);
  ASSERT_TRUE(convert_voxels_to_float(floats.data(), DT_FLOAT32, 3, out.data()));
  EXPECT_EQ(float_bits(out), float_bits(floats));

  const std::vector<double> doubles = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()};
  ASSERT_TRUE(convert_voxels_to_float(doubles.data(), DT_FLOAT64, 2, out.data()));
  EXPECT_EQ(out[0], kInf);
  EXPECT_TRUE(std::isnan(out[1]));
}

// ---------------------------------------------------------------------------------------
// Datatypes outside the table.

struct UnsupportedCase {
  const char* name;
  int datatype;
  int bytes_per_value;
};

void PrintTo(const UnsupportedCase& c, std::ostream* os) { *os << c.name; }

class Unsupported : public testing::TestWithParam<UnsupportedCase> {};

TEST_P(Unsupported, ConvertsNothing) {
  const UnsupportedCase& c = GetParam();
  EXPECT_EQ(datatype_size(c.datatype), 0);
  const std::vector<uint8_t> stored(static_cast<size_t>(c.bytes_per_value) * 2, 0x11);
  std::vector<float> out(2, 42.0f);
  EXPECT_FALSE(convert_voxels_to_float(stored.data(), c.datatype, 2, out.data()));
  EXPECT_EQ(out, std::vector<float>(2, 42.0f));
}

TEST_P(Unsupported, LoadPrintsTheMessageAndLeavesTheVolume) {
  const UnsupportedCase& c = GetParam();
  TempDir dir;
  NiftiFileLayout layout;
  layout.nx = 3;
  layout.ny = 2;
  layout.datatype = c.datatype;
  layout.voxels.assign(static_cast<size_t>(6 * c.bytes_per_value), 0x5a);
  const std::string path = dir.file("odd.nii");
  ASSERT_TRUE(write_nifti_file(path, NiftiFileKind::kSingleFile, layout));

  Volume volume = sentinel_volume();
  std::string printed;
  EXPECT_EQ(load_capturing_stdout(path, &volume, &printed), kLoadUnsupportedType);
  EXPECT_EQ(printed, kUnsupportedMessage);
  expect_same_volume(volume, sentinel_volume());
}

INSTANTIATE_TEST_SUITE_P(OutsideTheTable, Unsupported,
                         testing::Values(UnsupportedCase{"Rgb24", DT_RGB24, 3},
                                         UnsupportedCase{"Int64", DT_INT64, 8},
                                         UnsupportedCase{"Uint64", DT_UINT64, 8},
                                         UnsupportedCase{"Complex64", DT_COMPLEX64, 8},
                                         UnsupportedCase{"Complex128", DT_COMPLEX128, 16},
                                         UnsupportedCase{"Rgba32", DT_RGBA32, 4}),
                         [](const testing::TestParamInfo<UnsupportedCase>& case_info) { return case_info.param.name; });

TEST(DatatypeSize, IsZeroForCodesThatAreNoDatatype) {
  for (int code : {0, 1, 3, 17, 1000, -2}) EXPECT_EQ(datatype_size(code), 0) << code;
}

// ---------------------------------------------------------------------------------------
// The library-facing conversion of a whole record.

TEST(ChangeDatatype, MakesANewFloatArrayEvenForFloats) {
  const NiftiRecord record(make_record(3, 2, 1, DT_FLOAT32, 1));
  ASSERT_NE(record.get(), nullptr);
  nifti_image* image = record.get();
  float* stored = static_cast<float*>(image->data);
  for (int i = 0; i < 6; ++i) stored[i] = static_cast<float>(i) * 1.5f;

  EXPECT_EQ(reg_changeDatatype(image), kChangeDatatypeDone);
  EXPECT_NE(image->data, static_cast<void*>(stored));
  EXPECT_EQ(image->datatype, DT_FLOAT32);
  EXPECT_EQ(image->nbyper, 4);
  EXPECT_EQ(static_cast<float*>(image->data)[5], 7.5f);
}

TEST(ChangeDatatype, SetsTheFloatTypeAndSize) {
  const NiftiRecord record(make_record(3, 2, 1, DT_FLOAT64, 1));
  ASSERT_NE(record.get(), nullptr);
  nifti_image* image = record.get();
  static_cast<double*>(image->data)[4] = -2.25;

  EXPECT_EQ(reg_changeDatatype(image), kChangeDatatypeDone);
  EXPECT_EQ(image->datatype, DT_FLOAT32);
  EXPECT_EQ(image->nbyper, 4);
  EXPECT_EQ(static_cast<float*>(image->data)[4], -2.25f);
}

struct RefusedChangeCase {
  const char* name;
  int datatype;
  size_t nvox;  // 0 keeps the record's own
  int expected;
  const char* printed;
};

void PrintTo(const RefusedChangeCase& c, std::ostream* os) { *os << c.name; }

class RefusedChange : public testing::TestWithParam<RefusedChangeCase> {};

TEST_P(RefusedChange, LeavesTheRecordAsItWas) {
  const RefusedChangeCase& c = GetParam();
  const NiftiRecord record(make_record(3, 2, 1, c.datatype, 1));
  ASSERT_NE(record.get(), nullptr);
  nifti_image* image = record.get();
  if (c.nvox != 0) image->nvox = c.nvox;
  void* const block = image->data;
  const int nbyper = image->nbyper;

  testing::internal::CaptureStdout();
  EXPECT_EQ(reg_changeDatatype(image), c.expected);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  EXPECT_EQ(image->data, block);
  EXPECT_EQ(image->datatype, c.datatype);
  EXPECT_EQ(image->nbyper, nbyper);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedChange,
    testing::Values(RefusedChangeCase{"Rgb24", DT_RGB24, 0, kChangeDatatypeUnsupported, kUnsupportedMessage},
                    RefusedChangeCase{"Complex64", DT_COMPLEX64, 0, kChangeDatatypeUnsupported, kUnsupportedMessage},
                    RefusedChangeCase{"NoFloatArray", DT_INT16, size_t{1} << 60, kChangeDatatypeOutOfMemory, ""},
                    RefusedChangeCase{"CountBeyondSizeT", DT_UINT8, kMaxFloats + 1, kChangeDatatypeOutOfMemory,
                                      ""}),
    [](const testing::TestParamInfo<RefusedChangeCase>& case_info) { return case_info.param.name; });

}  // namespace
