// The run on many threads against the run on one: for a table of inputs in all three call
// forms, standard output, standard error, the exit status and every file left in the
// directory must be the same with KELVORA_THREADS=1, with the default, and with more
// threads than entries.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/nifti_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

void write_volume(const std::string& path, int nx, int ny, int nz, int seed,
                  NiftiFileKind kind = NiftiFileKind::kSingleFile) {
  ASSERT_TRUE(write_seeded_volume(path, nx, ny, nz, seed, kind)) << path;
}

// Builds a command file: one header line, then per_image entries for each image, interleaved in
// groups of stride. For example, images {a, b}, per_image 3 and stride 2 give a k0, a k1, b k0, b
// k1, a k2, b k2. Entry k=4 reads "4.5 1 4 2 code", since (4*3)%11 is 1, 4%5 is 4 and 1+4%3 is 2.
std::string command_lines(const std::vector<std::string>& images, int per_image, const std::string& code,
                          int stride = 1) {
  // This header is exactly 25 characters including its newline, which is why callers use
  // substr(25) to drop it when they join several pieces into one file.
  std::string text = "# image x y z scale code\n";
  for (int round = 0; round < per_image; round += stride) {
    for (const std::string& image : images) {
      // The k < per_image bound cuts the last group short when per_image is not a multiple of
      // stride.
      for (int k = round; k < round + stride && k < per_image; ++k) {
        text += image + "\t" + std::to_string(k % 9) + ".5\t" + std::to_string((k * 3) % 11) + "\t" +
                std::to_string(k % 5) + "\t" + std::to_string(1 + k % 3) + "\t" + code + "\n";
      }
    }
  }
  return text;
}

// One row of the table. name becomes the test's name, setup fills a fresh directory with the
// inputs, and args are passed to the binary, which runs in that directory.
struct ThreadCase {
  const char* name;
  std::function<void(const TempDir&)> setup;  // writes the inputs
  std::vector<std::string> args;
};

// The args show the three call forms: six arguments for one feature, an image with a feature list
// and a code, or a command file alone.
std::vector<ThreadCase> cases() {
  return {
      {"SingleFeature", [](const TempDir& d) { write_volume(d.file("a.nii"), 9, 11, 5, 1); },
       {"a.nii", "4.5", "6", "2", "1.5", "one"}},
      {"FeatureListWithSameNamesLaterWins",
       [](const TempDir& d) {
         write_volume(d.file("a.nii"), 9, 11, 5, 1);
         std::string list;
         // Thirty lines, but x takes only seven integer parts and y and z are fixed, so many
         // entries truncate to the same position and picture name while their scales (1 to 30)
         // differ.
         for (int k = 0; k < 30; ++k) list += std::to_string(k % 7) + ".9 3 2 " + std::to_string(1 + k) + "\n";
         write_text_file(d.file("f.txt"), list);
       },
       {"a.nii", "f.txt", "r"}},
      {"FeatureListOnOneSlice",
       [](const TempDir& d) {
         write_volume(d.file("flat.nii"), 12, 10, 1, 2);
         // A one-slice volume. The last feature lies outside every extent.
         write_text_file(d.file("f.txt"), "1 2 0 1\n5 5 0 2\n11 9 0 3\n-4 40 7 1\n");
       },
       {"flat.nii", "f.txt", "r"}},
      {"FeatureListWithUnwritablePictures",
       [](const TempDir& d) {
         write_volume(d.file("a.nii"), 9, 11, 5, 1);
         write_text_file(d.file("f.txt"), "1 1 1 1\n2 2 2 1\n3 3 3 1\n4 4 4 1\n5 5 5 1\n");
         // A directory where two of the pictures go cannot be replaced by them.
         mkdir(d.file("r.a.nii_x002_y002_z002.pgm").c_str(), 0755);
         mkdir(d.file("r.a.nii_x004_y004_z004.pgm").c_str(), 0755);
       },
       {"a.nii", "f.txt", "r"}},
      {"CommandFileOverManyImagesGrouped",
       [](const TempDir& d) {
         std::vector<std::string> images;
         for (int i = 0; i < 8; ++i) {
           // Images alternate between .nii and .nii.gz, and their sizes change with i, so no two
           // images are alike.
           images.push_back("img" + std::to_string(i) + (i % 2 == 0 ? ".nii" : ".nii.gz"));
           write_volume(d.file(images.back()), 6 + i, 7, 5 + i % 3, i);
         }
         std::string text;
         // Each image gets five consecutive entries. The header is kept only on the first pass,
         // while text is still empty.
         for (const std::string& image : images) text += command_lines({image}, 5, "g").substr(text.empty() ? 0 : 25);
         write_text_file(d.file("cmds.txt"), text);
       },
       {"cmds.txt"}},
      {"CommandFileAlternatingImages",
       [](const TempDir& d) {
         write_volume(d.file("a.nii"), 9, 11, 5, 1);
         write_volume(d.file("b.nii.gz"), 8, 6, 7, 2);
         // The pair is written from c.hdr, and the commands refer to it as c.img.
         write_volume(d.file("c.hdr"), 5, 5, 5, 3, NiftiFileKind::kNiftiPair);
         // With stride 2 and a.nii listed twice, the lines switch image every two entries: a, a,
         // b, b, c, c, a, a, then the next round.
         write_text_file(d.file("cmds.txt"), command_lines({"a.nii", "b.nii.gz", "c.img", "a.nii"}, 12, "alt", 2));
       },
       {"cmds.txt"}},
      {"CommandFileWithSameNamesAcrossImages",
       [](const TempDir& d) {
         mkdir(d.file("sub01").c_str(), 0755);
         mkdir(d.file("sub02").c_str(), 0755);
         write_volume(d.file("sub01/brain.nii"), 9, 11, 5, 1);
         write_volume(d.file("sub02/brain.nii"), 9, 11, 5, 2);
         // Both images share the base name brain.nii and differ only by directory.
         write_text_file(d.file("cmds.txt"), command_lines({"sub01/brain.nii", "sub02/brain.nii"}, 10, "r", 3));
       },
       {"cmds.txt"}},
      {"CommandFileStopsAtAMissingImage",
       [](const TempDir& d) {
         write_volume(d.file("a.nii"), 9, 11, 5, 1);
         write_volume(d.file("b.nii"), 7, 7, 7, 2);
         // The two missing.nii lines come after a.nii's eight lines and before the b.nii and a.nii
         // lines, so every thread count must handle what follows the missing image in the same
         // way.
         write_text_file(d.file("cmds.txt"), command_lines({"a.nii"}, 8, "r") +
                                                 command_lines({"missing.nii"}, 2, "r").substr(25) +
                                                 command_lines({"b.nii", "a.nii"}, 6, "s").substr(25));
       },
       {"cmds.txt"}},
      {"CommandFileWithEveryNote",
       [](const TempDir& d) {
         write_volume(d.file("a.nii"), 9, 11, 5, 1);
         write_volume(d.file("b.nii.gz"), 8, 6, 7, 2);
         mkdir(d.file("out").c_str(), 0755);
         // Besides the generated lines, the file holds a space-separated line, an x of 40 beyond
         // a.nii's 9 columns with scale 0 and the code out/, a NaN x with scale -1, a line of only
         // four fields, and lines for the absent gone.img.
         write_text_file(d.file("cmds.txt"),
                         command_lines({"a.nii", "b.nii.gz"}, 6, "r", 2) +
                             "a.nii 1 2 3 1 spaces\n"
                             "a.nii\t40\t2\t1\t0\tout/\n"
                             "b.nii.gz\tnan\t2\t1\t-1\tr\n"
                             "a.nii\t1\t2\t3\n" +
                             command_lines({"b.nii.gz", "a.nii"}, 4, "s").substr(25) +
                             command_lines({"gone.img"}, 2, "r").substr(25) +
                             command_lines({"a.nii", "b.nii.gz"}, 3, "t").substr(25));
       },
       {"cmds.txt"}},
      {"CommandFileWithUnwritablePicturesInTheMiddle",
       [](const TempDir& d) {
         write_volume(d.file("a.nii"), 9, 11, 5, 1);
         write_volume(d.file("b.nii"), 7, 7, 7, 2);
         // The b.nii entries use the code no/dir, and no such directory is created, so their
         // pictures fail between two runs of pictures that can be written.
         write_text_file(d.file("cmds.txt"), command_lines({"a.nii"}, 6, "r") +
                                                 command_lines({"b.nii"}, 6, "no/dir").substr(25) +
                                                 command_lines({"a.nii"}, 6, "t").substr(25));
       },
       {"cmds.txt"}},
  };
}

class Threads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(Threads, EveryThreadCountGivesTheSerialRun) {
  const ThreadCase& c = GetParam();
  struct Run {
    ProcessResult result;
    std::string files;
  };
  std::vector<Run> runs;
  // Run 0, with one thread, is the serial run that the other two are compared against.
  for (const char* setting : {"KELVORA_THREADS=1", "KELVORA_THREADS", "KELVORA_THREADS=7"}) {
    // Each setting gets its own fresh directory and setup, so no run sees files left by an earlier
    // one.
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    c.setup(dir);
    Run run{run_kelvora_binary(c.args, dir.path(), 120, {setting}), ""};
    run.files = directory_snapshot(dir.path());
    EXPECT_FALSE(run.result.timed_out) << setting;
    EXPECT_EQ(run.result.signal, 0) << setting;
    runs.push_back(run);
  }
  // The case made for the notes says one of each kind: skipped lines, the unreadable image,
  // the entries left undrawn, features outside, not finite and without a scale, and the
  // hidden picture.
  if (std::string(c.name) == "CommandFileWithEveryNote") {
    // The count is checked only on the serial run. The loop below then requires the other runs'
    // stderr to be identical.
    const std::string& err = runs[0].result.err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 7) << err;
  }
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].result.out, runs[0].result.out) << "run " << k;
    EXPECT_EQ(runs[k].result.err, runs[0].result.err) << "run " << k;
    EXPECT_EQ(runs[k].result.exit_status, runs[0].result.exit_status) << "run " << k;
    EXPECT_EQ(runs[k].files, runs[0].files) << "run " << k;
  }
}

// Every picture made ahead of its commit holds an open temporary file: threads running
// far ahead of the commits would fail pictures under an open-file limit that the serial
// run never meets.
TEST(ThreadsUnderLimits, FewOpenFilesGiveTheSerialRun) {
  // Four hundred entries. x truncates to k%9 and y is k%11, so positions repeat every 99 entries;
  // for example, k=12 gives "3.12 1 2 1".
  std::string list;
  for (int k = 0; k < 400; ++k) list += std::to_string(k % 9) + "." + std::to_string(k) + " " + std::to_string(k % 11) + " 2 1\n";
  struct rlimit old_limit;
  // The old limit is saved so it can be restored right after each run.
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  std::vector<std::string> outputs;
  for (const char* setting : {"KELVORA_THREADS=1", "KELVORA_THREADS=4", "KELVORA_THREADS=12"}) {
    TempDir dir;
    write_volume(dir.file("a.nii"), 9, 11, 5, 1);
    write_text_file(dir.file("f.txt"), list);
    struct rlimit low = old_limit;
    low.rlim_cur = 24;  // the run's own files, and a few pictures at a time
    // The lowered limit is set on this process before the binary is started, so the child inherits
    // it.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const ProcessResult result = run_kelvora_binary({"a.nii", "f.txt", "r"}, dir.path(), 120, {setting});
    // The limit is restored before any further assertion, so the rest of the test and later tests
    // keep the usual limit.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
    EXPECT_EQ(result.exit_status, 0) << setting << "\n" << result.out.substr(0, 400);
    // Standard output and the directory snapshot are joined, so one comparison covers both.
    outputs.push_back(result.out + directory_snapshot(dir.path()));
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

// gtest accepts only letters, digits and underscores in parameter names, so every name in cases()
// must keep to those.
INSTANTIATE_TEST_SUITE_P(Table, Threads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ThreadCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
