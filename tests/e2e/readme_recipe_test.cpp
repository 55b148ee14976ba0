// The README's recipes for all cores and a cluster, run as the README gives them: each shell
// block is read from README.md under its marker line, so the test and the text cannot drift
// apart, and run by /bin/sh with the built programs on PATH. The one-machine recipe must
// leave exactly the pictures of a single run and end non-zero when any step fails; the
// cluster recipe runs with a stand-in sbatch that records what it is given (a real array
// on a real SLURM is tests/slurm's).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/nifti_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const char kOneMachineMarker[] = "<!-- recipe: one-machine ";
const char kClusterMarker[] = "<!-- recipe: cluster-array ";

// The ```sh block on the line right after the line that holds `marker`; empty when the
// marker is missing or no block follows it at once.
std::string readme_block(const std::string& marker) {
  const std::string readme = read_file_bytes(KELVORA_SOURCE_DIR "/README.md");
  const size_t at = readme.find(marker);
  if (at == std::string::npos || readme.find(marker, at + 1) != std::string::npos) return "";
  const size_t fence = readme.find('\n', at) + 1;
  const std::string open = "```sh\n";
  if (fence == 0 || readme.compare(fence, open.size(), open) != 0) return "";
  const size_t start = fence + open.size();
  const size_t close = readme.find("\n```\n", start);
  if (close == std::string::npos) return "";
  return readme.substr(start, close + 1 - start);
}

size_t count_shard_files(const std::string& dir) {
  size_t count = 0;
  while (file_exists(dir + "/run." + std::to_string(count + 1) + ".txt")) ++count;
  return count;
}

// The shard files, then the folder, which must hold nothing else.
void remove_shards(const std::string& dir) {
  for (size_t k = count_shard_files(dir); k >= 1; --k) {
    std::remove((dir + "/run." + std::to_string(k) + ".txt").c_str());
  }
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "only the shard files are in " << dir;
}

bool has_pictures(const std::string& dir) {
  for (const std::string& name : list_directory(dir)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pgm") == 0) return true;
  }
  return false;
}

// A study of three images, the phantom with the sample's features among them, written
// twice: once for the recipe (work) and once for the single run it must equal (single).
// With a missing image, that image's entries come last: the single run stops at it, and
// the shards together must still draw everything before it, as the single run does.
class ReadmeRecipe : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(mkdir(bin().c_str(), 0755), 0);
    ASSERT_EQ(symlink(KELVORA_BINARY, (bin() + "/kelvora").c_str()), 0);
    ASSERT_EQ(symlink(KELVORA_SHARD, (bin() + "/kelvora-shard").c_str()), 0);
    // Records its arguments one a line in the directory it runs in, as a submission would
    // be recorded, and submits nothing.
    write_text_file(bin() + "/sbatch", "#!/bin/sh\nprintf '%s\\n' \"$@\" > sbatch.args\n");
    ASSERT_EQ(chmod((bin() + "/sbatch").c_str(), 0755), 0);
    for (const std::string& where : {work(), single()}) ASSERT_EQ(mkdir(where.c_str(), 0755), 0);
  }

  void write_study(bool with_missing_image) {
    std::string commands = "# image, x, y, z, scale, output code\n";
    const std::string features = read_file_bytes(KELVORA_SOURCE_DIR "/sample/features.txt");
    for (size_t line = 0, next = 0; line < features.size(); line = next + 1) {
      next = features.find('\n', line);
      std::string text = features.substr(line, next - line);
      if (text.empty() || text[0] == '#') continue;
      for (char& c : text) c = c == ' ' ? '\t' : c;
      commands += "phantom.nii\t" + text + "\trun\n";
    }
    for (int k = 0; k < 6; ++k) {
      const std::string at = std::to_string(1 + k) + "\t" + std::to_string(2 + k % 3) + ".5\t" + std::to_string(k % 4);
      commands += "second.nii.gz\t" + at + "\t1.5\tout2/run\n";
      commands += "third.nii\t" + at + "\t" + std::to_string(1 + k % 2) + "\trun\n";
    }
    if (with_missing_image) commands += "absent.nii\t3\t4\t5\t1\trun\nabsent.nii\t6\t4\t5\t1\trun\n";
    for (const std::string& where : {work(), single()}) {
      ASSERT_EQ(run_process(KELVORA_PHANTOM, {"phantom.nii"}, where).exit_status, 0);
      ASSERT_TRUE(write_seeded_volume(where + "/second.nii.gz", 20, 18, 16, 1));
      ASSERT_TRUE(write_seeded_volume(where + "/third.nii", 12, 10, 8, 2));
      ASSERT_EQ(mkdir((where + "/out2").c_str(), 0755), 0);
      write_text_file(where + "/commands.txt", commands);
    }
    const ProcessResult whole = run_kelvora_binary({"commands.txt"}, single(), 120, {"KELVORA_THREADS=1"});
    ASSERT_EQ(whole.exit_status, with_missing_image ? 255 : 0) << whole.out;
  }

  ProcessResult run_recipe(const std::string& block) {
    return run_process("/bin/sh", {"-c", block}, work(), 240, {"PATH=" + bin() + ":/usr/bin:/bin"});
  }

  std::string bin() const { return dir_.file("bin"); }
  std::string work() const { return dir_.file("work"); }
  std::string single() const { return dir_.file("single"); }

  TempDir dir_;
};

TEST_F(ReadmeRecipe, TheBlocksAreInTheReadmeWithEveryStepChained) {
  const std::string one_machine = readme_block(kOneMachineMarker);
  const std::string cluster = readme_block(kClusterMarker);
  for (const std::string& block : {one_machine, cluster}) {
    ASSERT_FALSE(block.empty()) << "no ```sh block right after a single marker line in README.md";
    EXPECT_EQ(block.compare(0, 21, "mkdir -p shards &&\nM="), 0) << block;
    EXPECT_NE(block.find("M=$(kelvora-shard 50 shards/run commands.txt) &&"), std::string::npos) << block;
  }
  EXPECT_NE(one_machine.find("xargs"), std::string::npos);
  EXPECT_NE(cluster.find("sbatch --array=1-\"$M\""), std::string::npos);
}

TEST_F(ReadmeRecipe, OneMachineRecipeLeavesTheSingleRunsPictures) {
  write_study(false);
  const ProcessResult r = run_recipe(readme_block(kOneMachineMarker));
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_GE(count_shard_files(dir_.file("work/shards")), 2u) << "the study should need more than one shard";
  remove_shards(dir_.file("work/shards"));
  EXPECT_TRUE(has_pictures(work()));
  EXPECT_EQ(directory_snapshot(work()), directory_snapshot(single()));
}

// Root may write anywhere, so a folder is made unwritable by putting something in its way.
struct FailingStep {
  const char* name;
  const char* file_in_the_way;       // under the work folder, made before the recipe runs
  const char* directory_in_the_way;  // the same, a directory (its parent made too)
  int status;                        // the recipe's exit status
  const char* message;               // in what it printed
  bool draws;  // the shards that can run still run, and their pictures are the single run's
};

void PrintTo(const FailingStep& c, std::ostream* os) { *os << c.name; }

class ReadmeRecipeFails : public ReadmeRecipe, public testing::WithParamInterface<FailingStep> {};

TEST_P(ReadmeRecipeFails, OneMachineRecipeStopsWithANonZeroStatus) {
  const FailingStep& c = GetParam();
  write_study(c.draws);
  if (*c.file_in_the_way != '\0') write_text_file(dir_.file("work/") + c.file_in_the_way, "in the way\n");
  if (*c.directory_in_the_way != '\0') {
    ASSERT_EQ(mkdir(dir_.file("work/shards").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_.file("work/") + c.directory_in_the_way).c_str(), 0755), 0);
  }
  const ProcessResult r = run_recipe(readme_block(kOneMachineMarker));
  EXPECT_EQ(r.exit_status, c.status) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  EXPECT_EQ(has_pictures(work()), c.draws);
  if (c.draws) {
    remove_shards(dir_.file("work/shards"));
    EXPECT_EQ(directory_snapshot(work()), directory_snapshot(single()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReadmeRecipeFails,
    testing::Values(FailingStep{"ShardFolderCannotBeMade", "shards", "", 1, "shards", false},
                    FailingStep{"ShardCannotBeWritten", "", "shards/run.1.txt", 2,
                                "Error: cannot write shards/run.1.txt: Is a directory", false},
                    FailingStep{"AShardFails", "", "", 123, "Error: could not read input image: absent.nii", true}),
    [](const testing::TestParamInfo<FailingStep>& case_info) { return std::string(case_info.param.name); });

TEST_F(ReadmeRecipe, ClusterRecipeSubmitsOneTaskPerShardAndNothingAfterAFailure) {
  write_study(false);
  const std::string block = readme_block(kClusterMarker);
  const ProcessResult r = run_recipe(block);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  const size_t shards = count_shard_files(dir_.file("work/shards"));
  ASSERT_GE(shards, 2u);
  EXPECT_EQ(read_file_bytes(dir_.file("work/sbatch.args")),
            "--array=1-" + std::to_string(shards) +
                "\n--cpus-per-task=8\n/usr/local/share/kelvora/kelvora-array.sbatch\nshards/run\n");
  EXPECT_TRUE(file_exists(KELVORA_SOURCE_DIR "/share/kelvora/kelvora-array.sbatch"))
      << "the README names a batch script the install does not put there";

  std::remove(dir_.file("work/sbatch.args").c_str());
  remove_shards(dir_.file("work/shards"));
  ASSERT_EQ(mkdir(dir_.file("work/shards").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.file("work/shards/run.1.txt").c_str(), 0755), 0);
  const ProcessResult failed = run_recipe(block);
  EXPECT_EQ(failed.exit_status, 2) << failed.out << failed.err;
  EXPECT_FALSE(file_exists(dir_.file("work/sbatch.args"))) << "sbatch ran after kelvora-shard failed";
}

}  // namespace
