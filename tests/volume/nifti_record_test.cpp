// The owned library record, and the reading of a stored voxel block that must come whole.
#include "volume/nifti_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/nifti_files.h"
#include "support/process.h"
#include "volume_checks.h"

namespace {

// Freeing twice or not at all shows in the sanitizer build and under valgrind.
TEST(NiftiRecord, AMoveLeavesOneOwner) {
  nifti_image* const first = make_record(2, 2, 2, DT_UINT8, 1);
  nifti_image* const second = make_record(3, 1, 1, DT_UINT8, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  NiftiRecord a(first);
  NiftiRecord b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), first);

  NiftiRecord c(second);
  c = std::move(b);  // frees `second`
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(c.get(), first);

  NiftiRecord& same = c;
  c = std::move(same);
  EXPECT_EQ(c.get(), first);
}

TEST(NiftiRecord, AnUnreadableHeaderIsAnEmptyRecord) {
  TempDir dir;
  testing::internal::CaptureStderr();
  const NiftiRecord record = NiftiRecord::read_header(dir.file("absent.nii").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(record);
}

// 23 x 17 x 11 UINT16 voxels of noise, so a cut anywhere in the data of a compressed
// file loses voxels.
constexpr int32_t kCols = 23, kRows = 17, kSlices = 11;

struct BlockCase {
  const char* name;
  NiftiFileKind kind;
  const char* written_as;  // the name the header is read by
  const char* data_file;   // the file that holds the voxels
  size_t (*kept)(size_t whole);  // bytes of the data file left; null keeps it whole
  bool whole;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class VoxelBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(VoxelBlock, IsReadOnlyWhenTheFileGivesEveryByte) {
  const BlockCase& c = GetParam();
  NiftiFileLayout layout;
  layout.nx = kCols;
  layout.ny = kRows;
  layout.nz = kSlices;
  layout.datatype = DT_UINT16;
  layout.voxels = noise_bytes(static_cast<size_t>(kCols * kRows * kSlices) * 2);
  TempDir dir;
  ASSERT_TRUE(write_nifti_file(dir.file(c.written_as), c.kind, layout));
  // The header is read before the cut, so that only the voxel read can tell.
  const NiftiRecord record = NiftiRecord::read_header(dir.file(c.written_as).c_str());
  ASSERT_NE(record.get(), nullptr);
  ASSERT_EQ(nifti_get_volsize(record.get()), layout.voxels.size());
  if (c.kept != nullptr) {
    const std::string bytes = read_file_bytes(dir.file(c.data_file));
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(c.kept(bytes.size()));
    const std::vector<uint8_t> cut(bytes.begin(), end);
    ASSERT_TRUE(write_binary_file(dir.file(c.data_file), cut));
  }

  std::vector<uint8_t> block(layout.voxels.size(), 0xEE);
  testing::internal::CaptureStderr();
  const bool read = read_voxel_block(*record, block.data(), block.size());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read, c.whole);
  if (c.whole) {
    EXPECT_EQ(block, layout.voxels);
  }
  EXPECT_EQ(record->data, nullptr);
}

size_t half(size_t whole) { return whole / 2; }
size_t all_but_the_last_voxel(size_t whole) { return whole - 2; }
// Past the 8-byte gzip trailer into the compressed voxels.
size_t all_but_the_stream_end(size_t whole) { return whole - 8 - 40; }

INSTANTIATE_TEST_SUITE_P(
    Files, VoxelBlock,
    testing::Values(BlockCase{"SingleFile", NiftiFileKind::kSingleFile, "v.nii", "v.nii", nullptr, true},
                    BlockCase{"SingleFileCut", NiftiFileKind::kSingleFile, "v.nii", "v.nii", all_but_the_last_voxel,
                              false},
                    BlockCase{"Gzipped", NiftiFileKind::kSingleFile, "v.nii.gz", "v.nii.gz", nullptr, true},
                    BlockCase{"GzippedCutInHalf", NiftiFileKind::kSingleFile, "v.nii.gz", "v.nii.gz", half, false},
                    BlockCase{"GzippedCutAtTheEnd", NiftiFileKind::kSingleFile, "v.nii.gz", "v.nii.gz",
                              all_but_the_stream_end, false},
                    BlockCase{"PairCut", NiftiFileKind::kNiftiPair, "v.hdr", "v.img", half, false},
                    // The text form keeps its voxels at the end of the file (a negative offset).
                    BlockCase{"Text", NiftiFileKind::kAscii, "v.nia", "v.nia", nullptr, true}),
    [](const testing::TestParamInfo<BlockCase>& case_info) { return case_info.param.name; });

TEST(LoadVoxelBlock, SetsTheDataOnlyWhenTheBlockIsWhole) {
  NiftiFileLayout layout;
  layout.nx = kCols;
  layout.ny = kRows;
  layout.datatype = DT_UINT16;
  layout.voxels = noise_bytes(static_cast<size_t>(kCols * kRows) * 2);
  TempDir dir;
  ASSERT_TRUE(write_nifti_file(dir.file("v.nii"), NiftiFileKind::kSingleFile, layout));

  const NiftiRecord whole = NiftiRecord::read_header(dir.file("v.nii").c_str());
  ASSERT_NE(whole.get(), nullptr);
  ASSERT_TRUE(load_voxel_block(*whole));
  ASSERT_NE(whole->data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(whole->data),
                                 static_cast<uint8_t*>(whole->data) + layout.voxels.size()),
            layout.voxels);
  EXPECT_FALSE(load_voxel_block(*whole)) << "a record that holds its voxels is not read again";

  const NiftiRecord cut = NiftiRecord::read_header(dir.file("v.nii").c_str());
  ASSERT_NE(cut.get(), nullptr);
  const std::string bytes = read_file_bytes(dir.file("v.nii"));
  ASSERT_TRUE(write_binary_file(dir.file("v.nii"), std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_voxel_block(*cut));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cut->data, nullptr);
}

}  // namespace
