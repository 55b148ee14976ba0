/*
 * Tests how the gallery turns its command line into entries. They cover read_gallery_run's three
 * call forms and picture naming through Entry::output_prefix and feature_file_name. They also
 * cover the page-relative links from page_relative_path, the page name from
 * command_file_page_path, and the voxel-and-radius comparison in same_picture. read_run builds an
 * argv the way main receives it and passes a GalleryRun, whose form, page_path and entries the
 * tests then inspect; inputs that are refused must return their code and leave no entries. Files
 * are written to a TempDir.
 */
#include "gallery/gallery_entries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "feature/picture_name.h"
#include "support/fixtures.h"
#include "support/nifti_files.h"
#include "support/process.h"

namespace {

// Builds an argv the way main receives it: the program name first, then pointers into args, which
// must outlive the call, then a null terminator. argc is args.size() + 1.
int read_run(const std::vector<std::string>& args, GalleryRun* run) {
  std::vector<const char*> argv{"kelvora-gallery"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return read_gallery_run(static_cast<int>(args.size() + 1), argv.data(), run);
}

// The name kelvora gives an entry's picture: its output prefix, then the position.
std::string picture_name_for(const char* image, const Feature& feature, const char* code) {
  const Entry entry{image, feature, code};
  return feature_file_name(entry.output_prefix(), feature);
}

struct NameCase {
  const char* image;
  Feature feature;
  const char* code;
  const char* expected;
};

TEST(PictureName, FollowsKelvorasNameRule) {
  // Coordinates are truncated toward zero and padded to three digits: -0.5 gives x000, -3.7 gives
  // x-003, and 1234 keeps four digits. NaN is written as 0, and values beyond int's range are held
  // at 2147483647 and -2147483648. The base name follows the last backslash, or else the last
  // slash, and any folder in the code stays in the name.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const NameCase cases[] = {
      {"data/brain.nii", make_feature(10.9f, 20.2f, 3.0f, 2), "run1", "run1.brain.nii_x010_y020_z003.pgm"},
      {"brain.nii", make_feature(-0.5f, 7, 1234, 1), "r", "r.brain.nii_x000_y007_z1234.pgm"},
      {"brain.nii", make_feature(-3.7f, -12, 0, 1), "r", "r.brain.nii_x-003_y-012_z000.pgm"},
      {"brain.nii", make_feature(nan, 1e20f, -1e20f, 1), "r", "r.brain.nii_x000_y2147483647_z-2147483648.pgm"},
      {"a\\b/c.nii", make_feature(1, 2, 3, 1), "k", "k.b/c.nii_x001_y002_z003.pgm"},
      {"a/b\\c.nii", make_feature(1, 2, 3, 1), "k", "k.c.nii_x001_y002_z003.pgm"},
      {"img.hdr", make_feature(1, 2, 3, 1), "out/run1", "out/run1.img.hdr_x001_y002_z003.pgm"},
      {"", make_feature(1, 2, 3, 1), "", "._x001_y002_z003.pgm"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(picture_name_for(c.image, c.feature, c.code), c.expected);
}

TEST(PictureName, HasNoLengthLimit) {
  // A 600-character code is kept whole in the name.
  const std::string code(600, 'c');
  EXPECT_EQ(picture_name_for("b.nii", make_feature(1, 2, 3, 1), code.c_str()), code + ".b.nii_x001_y002_z003.pgm");
}

struct RelativeCase {
  std::string page;
  std::string file;
  std::string expected;
};

TEST(PageRelativePath, LinksFromThePagesDirectory) {
  char cwd[4096];
  // Reads the current directory so the cases can mix relative and absolute paths.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here(cwd);
  // Links are worked out from the page's folder after . and .. are resolved. For example, a page
  // in out/ and a file in other/ give ../other/x.png. A relative page with an absolute file under
  // the current directory gives the bare name.
  const RelativeCase cases[] = {
      {"run1.gallery.html", "run1.a.png", "run1.a.png"},
      {"out/run1.gallery.html", "out/run1.a.png", "run1.a.png"},
      {"gallery.html", "out/run1.a.png", "out/run1.a.png"},
      {"out/a.gallery.html", "other/x.png", "../other/x.png"},
      {"./out/../out/g.html", "out/./x.png", "x.png"},
      {"/srv/p/g.html", "/srv/p/q/x.png", "q/x.png"},
      {"/srv/p/g.html", "/srv/x.png", "../x.png"},
      {"gallery.html", here + "/x.png", "x.png"},
      {here + "/sub/gallery.html", "x.png", "../x.png"},
  };
  for (const RelativeCase& c : cases) EXPECT_EQ(page_relative_path(c.page, c.file), c.expected) << c.page << " " << c.file;
}

class GalleryRunTest : public testing::Test {
 protected:
  TempDir dir_;
  GalleryRun run_;
};

TEST_F(GalleryRunTest, SingleFeatureFormReadsNumbersLikeKelvora) {
  // abc is read as 0, and -3.7 names y-003. The page is the code followed by .gallery.html.
  ASSERT_EQ(read_run({"data/brain.nii", "10.9", "-3.7", "abc", "1.3", "out/run1"}, &run_), kGalleryInputOk);
  EXPECT_EQ(run_.form, CallForm::kSingleFeature);
  EXPECT_EQ(run_.page_path, "out/run1.gallery.html");
  ASSERT_EQ(run_.entries.size(), 1u);
  const GalleryEntry& e = run_.entries[0];
  EXPECT_EQ(e.image_path, "data/brain.nii");
  EXPECT_EQ(e.output_code, "out/run1");
  EXPECT_EQ(e.feature.x, 10.9f);
  EXPECT_EQ(e.feature.y, -3.7f);
  EXPECT_EQ(e.feature.z, 0.0f);
  EXPECT_EQ(e.feature.scale, 1.3f);
  EXPECT_EQ(e.picture_name, "out/run1.brain.nii_x010_y-003_z000.pgm");
  // The PNG name is the picture name with .png in place of .pgm.
  EXPECT_EQ(e.png_name, "out/run1.brain.nii_x010_y-003_z000.png");
}

TEST_F(GalleryRunTest, FeatureListFormRepeatsImageAndCode) {
  // The comment line is skipped, a line that starts with words is skipped, and text after four
  // numbers is ignored. So 5.5 gives x005, and the fourth number, 8, is the scale.
  write_text_file(dir_.file("feats.txt"), "# x y z scale\n1 2 3 4\nthree numbers 1 2\n5.5\t6 7 8 trailing text\n");
  ASSERT_EQ(read_run({"brain.nii", dir_.file("feats.txt"), "r"}, &run_), kGalleryInputOk);
  EXPECT_EQ(run_.form, CallForm::kFeatureList);
  EXPECT_EQ(run_.page_path, "r.gallery.html");
  ASSERT_EQ(run_.entries.size(), 2u);
  EXPECT_EQ(run_.entries[0].picture_name, "r.brain.nii_x001_y002_z003.pgm");
  EXPECT_EQ(run_.entries[1].picture_name, "r.brain.nii_x005_y006_z007.pgm");
  EXPECT_EQ(run_.entries[1].feature.scale, 8.0f);
  EXPECT_EQ(run_.entries[1].image_path, "brain.nii");
  EXPECT_EQ(run_.entries[1].output_code, "r");
}

TEST_F(GalleryRunTest, CommandFileFormUsesTheProjectsReaderQuirksIncluded) {
  // The last line has no line feed; it is read the way kelvora reads it (whole).
  write_text_file(dir_.file("cmd.txt"),
                  "# comment\n"
                  "a\\b.nii\t1\t2\t3\t1\tone\n"
                  "only\tfour\ttabs\there\n"
                  "c/d.nii\t4.9\t5\t6\t1\ttwo\textra\tfields\n"
                  "e.nii\t7\t8\t9\t1\tthree");
  // The comment line is skipped, the line with only four tab-separated fields is dropped, and
  // fields after the code are ignored, leaving three entries. The page is placed beside cmd.txt.
  ASSERT_EQ(read_run({dir_.file("cmd.txt")}, &run_), kGalleryInputOk);
  EXPECT_EQ(run_.form, CallForm::kCommandFile);
  EXPECT_EQ(run_.page_path, dir_.file("cmd.gallery.html"));
  ASSERT_EQ(run_.entries.size(), 3u);
  // The base name follows the backslash, so the first entry's image gives b.nii, and 4.9 in the
  // next entry gives x004.
  EXPECT_EQ(run_.entries[0].picture_name, "one.b.nii_x001_y002_z003.pgm");
  EXPECT_EQ(run_.entries[1].picture_name, "two.d.nii_x004_y005_z006.pgm");
  EXPECT_EQ(run_.entries[2].output_code, "three");
  EXPECT_EQ(run_.entries[2].picture_name, "three.e.nii_x007_y008_z009.pgm");
}

TEST(CommandFilePagePath, ReplacesTheLastExtensionOfTheBaseName) {
  // Only the last extension of the base name is replaced. Dots in folder names stay, a leading dot
  // is kept, and a trailing dot is dropped, while a.gallery.html becomes a.gallery.gallery.html.
  const std::pair<const char*, const char*> cases[] = {
      {"cmds.txt", "cmds.gallery.html"},
      {"cmds", "cmds.gallery.html"},
      {"runs/cmds.txt", "runs/cmds.gallery.html"},
      {"/srv/study/keep.v2.tsv", "/srv/study/keep.v2.gallery.html"},
      {"dir.v2/cmds", "dir.v2/cmds.gallery.html"},
      {".cmds", ".cmds.gallery.html"},
      {"runs/.cmds", "runs/.cmds.gallery.html"},
      {"cmds.", "cmds.gallery.html"},
      {"a.gallery.html", "a.gallery.gallery.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_file_page_path(c.first), c.second) << c.first;
}

struct SamePictureCase {
  const char* name;
  // Any captureless lambda can go here, since it converts to this function pointer.
  void (*change)(Entry*);
  bool same;
};

TEST(SamePicture, IsTheSameImageCodeVoxelAndRadius) {
  // The base voxel is x 10, y 20, z 0 at scale 1.5. An x of 10.1 stays in voxel 10 while 11.0
  // leaves it, a y of 19.9 gives voxel 19, and a z of -0.5 truncates to 0, just as 0.0 does.
  const Entry base{"a/b.nii", make_feature(10.9f, 20.2f, 0.0f, 1.5f), "run"};
  const SamePictureCase cases[] = {
      {"nothing changed", [](Entry*) {}, true},
      {"x within the same voxel", [](Entry* e) { e->feature.x = 10.1f; }, true},
      {"z of -0.5, truncated to the same 0", [](Entry* e) { e->feature.z = -0.5f; }, true},
      {"scale with the same radius", [](Entry* e) { e->feature.scale = 1.9f; }, true},
      {"image in another folder", [](Entry* e) { e->image_path = "c/b.nii"; }, false},
      {"output code", [](Entry* e) { e->output_code = "run2"; }, false},
      {"x in the next voxel", [](Entry* e) { e->feature.x = 11.0f; }, false},
      {"y", [](Entry* e) { e->feature.y = 19.9f; }, false},
      {"z", [](Entry* e) { e->feature.z = 1.0f; }, false},
      {"scale with another radius", [](Entry* e) { e->feature.scale = 2.0f; }, false},
      {"x of NaN, drawn at 0", [](Entry* e) { e->feature.x = std::numeric_limits<float>::quiet_NaN(); }, false},
  };
  for (const SamePictureCase& c : cases) {
    Entry changed = base;
    c.change(&changed);
    // Both argument orders are checked, so same_picture must give the same answer whichever entry
    // comes first.
    EXPECT_EQ(same_picture(base, changed), c.same) << c.name;
    EXPECT_EQ(same_picture(changed, base), c.same) << c.name;
  }
  Entry nan = base;
  nan.feature.x = std::numeric_limits<float>::quiet_NaN();
  Entry zero = base;
  zero.feature.x = 0.0f;
  // NaN differs from the base's 10 yet matches 0, since both NaN and 0 are drawn at voxel 0.
  EXPECT_TRUE(same_picture(nan, zero)) << "NaN is drawn at 0, as kelvora names it";
}

struct BadInputCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test directory
  int result;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class GalleryBadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(GalleryBadInputTest, IsRefusedWithItsCodeAndNoEntries) {
  TempDir dir;
  write_text_file(dir.file("empty.txt"), "");
  write_text_file(dir.file("comments.txt"), "# nothing\n# here\n");
  write_text_file(dir.file("words.txt"), "no numbers here\n1 2 3\n");
  std::vector<std::string> args;
  // Replaces a leading @ with the test directory's path, so the static cases can name files
  // created here.
  for (const std::string& a : GetParam().args) args.push_back(a[0] == '@' ? dir.path() + a.substr(1) : a);
  GalleryRun run;
  EXPECT_EQ(read_run(args, &run), GetParam().result);
  // Every refusal leaves the run with no entries.
  EXPECT_TRUE(run.entries.empty());
}

// Zero, two, four, five and seven arguments are usage errors. read_gallery_run treats --help as an
// unknown option, while the end-to-end test expects the program to print usage and exit 0 for it.
// An empty command file gets the missing-file code, whereas one holding only comments is read and
// then found to have no entries.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GalleryBadInputTest,
    testing::Values(BadInputCase{"NoArgument", {}, kGalleryUsage},
                    BadInputCase{"TwoArguments", {"a.nii", "f.txt"}, kGalleryUsage},
                    BadInputCase{"FourArguments", {"a", "1", "2", "3"}, kGalleryUsage},
                    BadInputCase{"FiveArguments", {"a", "1", "2", "3", "4"}, kGalleryUsage},
                    BadInputCase{"SevenArguments", {"a", "1", "2", "3", "4", "c", "x"}, kGalleryUsage},
                    BadInputCase{"Option", {"-x"}, kGalleryUnknownOption},
                    BadInputCase{"Help", {"--help"}, kGalleryUnknownOption},
                    BadInputCase{"OptionInPlaceOfImage", {"-a.nii", "1", "2", "3", "4", "c"}, kGalleryUnknownOption},
                    BadInputCase{"MissingCommandFile", {"@/absent.txt"}, kGalleryNoCommandFile},
                    BadInputCase{"EmptyCommandFile", {"@/empty.txt"}, kGalleryNoCommandFile},
                    BadInputCase{"CommandFileOfComments", {"@/comments.txt"}, kGalleryNoEntries},
                    BadInputCase{"MissingFeatureList", {"a.nii", "@/absent.txt", "c"}, kGalleryNoFeatureList},
                    BadInputCase{"FeatureListWithoutFeatures", {"a.nii", "@/words.txt", "c"}, kGalleryNoEntries}),
    [](const testing::TestParamInfo<BadInputCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
