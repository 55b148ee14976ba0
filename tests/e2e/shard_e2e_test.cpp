// kelvora-shard end to end: the shards it writes, run one after another, leave exactly the
// pictures of the single run, and bad calls are refused with a message on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/nifti_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

ProcessResult run_shard(const std::vector<std::string>& args, const std::string& cwd) {
  return run_process(KELVORA_SHARD, args, cwd);
}

// Images under two subject directories with the same file name, so one output code gives
// pictures of the same name from different images, and a feature list with repeats.
void write_study(const TempDir& dir) {
  mkdir(dir.file("sub01").c_str(), 0755);
  mkdir(dir.file("sub02").c_str(), 0755);
  mkdir(dir.file("out").c_str(), 0755);
  ASSERT_TRUE(write_seeded_volume(dir.file("sub01/brain.nii"), 12, 10, 8, 1));
  ASSERT_TRUE(write_seeded_volume(dir.file("sub02/brain.nii"), 12, 10, 8, 2));
  ASSERT_TRUE(write_seeded_volume(dir.file("big.nii.gz"), 20, 18, 16, 3));
  std::string commands = "# study\n";
  for (int k = 0; k < 12; ++k) {
    const std::string at = std::to_string(k % 5) + "\t" + std::to_string(k % 7) + ".5\t" + std::to_string(k % 4);
    commands += "sub01/brain.nii\t" + at + "\t1\tout/r\n";
    if (k % 3 == 0) commands += "big.nii.gz\t" + at + "\t2\tbig\n";
    commands += "sub02/brain.nii\t" + at + "\t" + std::to_string(1 + k % 2) + "\tout/r\n";
  }
  write_text_file(dir.file("cmds.txt"), commands);
  std::string list;
  for (int k = 0; k < 60; ++k) list += std::to_string(k % 19) + " " + std::to_string(k % 17) + " 3 " + std::to_string(1 + k % 4) + "\n";
  write_text_file(dir.file("list.txt"), list);
}

struct ShardCase {
  const char* name;
  std::vector<std::string> args;  // kelvora's
  size_t shards;
};

class ShardRun : public ::testing::TestWithParam<ShardCase> {};

TEST_P(ShardRun, ShardsTogetherWriteTheSingleRunsPictures) {
  const ShardCase& c = GetParam();
  TempDir single;
  TempDir sharded;
  write_study(single);
  write_study(sharded);
  const ProcessResult whole = run_kelvora_binary(c.args, single.path(), 120, {"KELVORA_THREADS=1"});
  ASSERT_EQ(whole.exit_status, 0) << whole.out;

  std::vector<std::string> shard_args = {std::to_string(c.shards), "shard"};
  shard_args.insert(shard_args.end(), c.args.begin(), c.args.end());
  const ProcessResult planned = run_shard(shard_args, sharded.path());
  ASSERT_EQ(planned.exit_status, 0) << planned.out;
  const int count = std::stoi(planned.out);
  EXPECT_EQ(planned.out, std::to_string(count) + "\n");
  EXPECT_EQ(planned.err, "");
  EXPECT_GE(count, 2);
  EXPECT_LE(static_cast<size_t>(count), c.shards);
  // Run in reverse order: a shard must not rely on another having run first.
  for (int k = count; k >= 1; --k) {
    const std::string file = "shard." + std::to_string(k) + ".txt";
    const ProcessResult part = run_kelvora_binary({file}, sharded.path(), 120);
    EXPECT_EQ(part.exit_status, 0) << part.out;
    EXPECT_NE(read_file_bytes(sharded.file(file)).find('\t'), std::string::npos) << "empty " << file;
    std::remove(sharded.file(file).c_str());
  }
  EXPECT_FALSE(file_exists(sharded.file("shard." + std::to_string(count + 1) + ".txt")));
  EXPECT_EQ(directory_snapshot(sharded.path()), directory_snapshot(single.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ShardRun,
    ::testing::Values(ShardCase{"CommandFileWithSameNamesAcrossImages", {"cmds.txt"}, 3},
                      ShardCase{"FeatureListCutIntoParts", {"big.nii.gz", "list.txt", "l"}, 4}),
    [](const ::testing::TestParamInfo<ShardCase>& case_info) { return std::string(case_info.param.name); });

TEST(ShardCalls, BadCallsAreRefused) {
  TempDir dir;
  write_text_file(dir.file("empty.txt"), "# nothing\n");
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{}, "kelvora-shard: divides"},
      {{"3", "p"}, "kelvora-shard: divides"},
      {{"0", "p", "cmds.txt"}, "kelvora-shard: divides"},
      {{"x", "p", "cmds.txt"}, "kelvora-shard: divides"},
      {{"3", "p", "a", "b"}, "kelvora-shard: divides"},
      {{"3", "p", "-h"}, "Error: unknown command line argument: -h"},
      {{"3", "p", "missing.txt"}, "Could not open input file: missing.txt"},
      {{"3", "p", "empty.txt"}, "Error: could not read/identify features in input file: empty.txt"},
      {{"3", "p", "a.nii", "missing.txt", "c"}, "Error: could not read/identify features in input file: missing.txt"},
      {{"3", "no/dir/p", "a.nii", "1", "2", "3", "4", "c"}, "Error: cannot write no/dir/p.1.txt"},
      {{"3", "p", "a\tb.nii", "1", "2", "3", "4", "c"}, "Error: entry 1 cannot be a command-file line"},
  };
  // Standard output stays empty: a caller's M=$(kelvora-shard ...) must never hold a message.
  for (const auto& c : cases) {
    const ProcessResult result = run_shard(c.args, dir.path());
    EXPECT_EQ(result.exit_status, 2) << c.first_line;
    EXPECT_EQ(result.err.compare(0, std::string(c.first_line).size(), c.first_line), 0) << result.err;
    EXPECT_EQ(result.out, "") << c.first_line;
  }
  EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"empty.txt"});
}

}  // namespace
