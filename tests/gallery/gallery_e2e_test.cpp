// kelvora, then kelvora-gallery, as a user runs them: on the phantom volume, in a fresh
// directory, checking the exit status, every line printed (the summary on standard output,
// problems and errors on standard error), the page and the PNGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "gallery/grey_picture.h"
#include "png_decode_util.h"
#include "support/nifti_files.h"
#include "support/process.h"

namespace {

// Runs the gallery program at KELVORA_GALLERY with args from cwd and returns its exit status and
// what it printed on each stream. Each gallery call below goes through here, so it sees the same
// working directory that kelvora used.
ProcessResult run_gallery_binary(const std::vector<std::string>& args, const std::string& cwd) {
  return run_process(KELVORA_GALLERY, args, cwd, 120);
}

// Plain substring test. The page checks below look for fixed fragments of the page's embedded
// data, so a fragment that moves or gains a character fails the check.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own TempDir and starts with exactly two files in it, phantom.nii and
// features.txt. That is why the clean-up count in the first test begins with 2 inputs.
class GalleryEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    // Every program below runs with this directory as its working directory, so a test without one
    // stops here before anything runs.
    ASSERT_FALSE(dir_.path().empty());
    // The phantom program writes the volume into the directory. The first test expects its header
    // to give 48 x 56 x 40 voxels of size 1.
    ASSERT_EQ(run_process(KELVORA_PHANTOM, {"phantom.nii"}, dir_.path()).exit_status, 0);
    // KELVORA_SOURCE_DIR is joined to the literal at compile time, so the sample list comes from
    // the source tree and is copied unchanged for each test.
    write_text_file(dir_.file("features.txt"), read_file_bytes(KELVORA_SOURCE_DIR "/sample/features.txt"));
  }

  // Runs kelvora with the arguments the gallery is about to get, so the pictures it needs exist. A
  // nonzero status fails the check with kelvora's standard output attached.
  void kelvora(const std::vector<std::string>& args) {
    const ProcessResult r = run_kelvora_binary(args, dir_.path());
    ASSERT_EQ(r.exit_status, 0) << r.out;
  }

  // The PNG beside `pgm` decodes to exactly the PGM's pixels.
  void expect_png_matches(const std::string& pgm) {
    // Reads the PGM that kelvora wrote. Any result other than kPgmOk ends the check, because the
    // pixels compared below come from it.
    GreyPicture picture;
    ASSERT_EQ(read_pgm_file(dir_.file(pgm).c_str(), &picture), kPgmOk) << pgm;
    // Swaps the last four characters for .png, so `pgm` must end in .pgm. For example,
    // run1.phantom.nii_x014_y018_z016.pgm gives run1.phantom.nii_x014_y018_z016.png in the same
    // folder.
    const std::string png = pgm.substr(0, pgm.size() - 4) + ".png";
    const DecodedPng decoded = decode_png(read_file_bytes(dir_.file(png)));
    ASSERT_TRUE(decoded.ok) << png;
    EXPECT_EQ(decoded.width, static_cast<uint32_t>(picture.width)) << png;
    EXPECT_EQ(decoded.height, static_cast<uint32_t>(picture.height)) << png;
    // An 8-bit depth means each decoded sample is compared with one PGM pixel below.
    EXPECT_EQ(decoded.bit_depth, 8) << png;
    // Both sides are widened to size_t before multiplying, so the pixel count cannot overflow int.
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    // This check comes before std::equal, which walks picture.pixels for as many elements as the
    // PNG has. Equal sizes keep that walk inside the PGM's buffer.
    ASSERT_EQ(decoded.pixels.size(), count) << png;
    EXPECT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.end(), picture.pixels)) << png;
  }

  // Returns the names directly in `dir` that end in `suffix`, in the order list_directory gives
  // them; the tests that compare whole vectors rely on that order. A directory with a matching
  // name counts too, as the PNG-write failure test shows.
  std::vector<std::string> files_ending(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> found;
    for (const std::string& name : list_directory(dir)) {
      // The length check has to come first. With a name shorter than the suffix, the size_t
      // subtraction would wrap around and compare would throw out_of_range.
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(name);
      }
    }
    return found;
  }

  // Its path is the working directory handed to every program a test runs.
  TempDir dir_;
};

// Uses the feature-list form: image, then list, then output code. Each of the sample's 7 features
// gets a distinct picture, which is converted and linked. An exit status of 0 and an empty
// standard error mean nothing was missing, broken or replaced.
TEST_F(GalleryEndToEnd, FeatureListFormConvertsEveryPictureLosslesslyAndLinksIt) {
  kelvora({"phantom.nii", "features.txt", "run1"});
  const ProcessResult r = run_gallery_binary({"phantom.nii", "features.txt", "run1"}, dir_.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Wrote run1.gallery.html: 7 features, 7 shown, 0 missing, 0 broken, 0 replaced.\n");
  EXPECT_EQ(r.err, "");

  const std::string page = read_file_bytes(dir_.file("run1.gallery.html"));
  // Seven PGMs means kelvora gave each of the 7 features its own name. A shared name would leave
  // fewer pictures, and the page would report one as replaced.
  const std::vector<std::string> pictures = files_ending(dir_.path(), ".pgm");
  ASSERT_EQ(pictures.size(), 7u);
  for (const std::string& pgm : pictures) {
    expect_png_matches(pgm);
    // The page sits beside the pictures, so each link is the bare PNG name in quotes, with no
    // folder.
    EXPECT_TRUE(contains(page, "\"" + pgm.substr(0, pgm.size() - 4) + ".png\"")) << pgm;
  }
  // The phantom's header was read: its extents go to the page, so it can draw the panels.
  EXPECT_TRUE(contains(page, "\"geometry\":{\"size\":[48,56,40],\"voxel\":[1,1,1]")) << page.substr(0, 200);
  // There is one fit flag per entry, all 1 here. The header tests below show 0 when the header
  // cannot be read or gives another size.
  EXPECT_TRUE(contains(page, "\"fits\":[1,1,1,1,1,1,1]"));
  // The title names both the image and the feature list exactly as they were given on the command
  // line.
  EXPECT_TRUE(contains(page, "<title>kelvora gallery: phantom.nii with features.txt</title>"));
  // Only the inputs, kelvora's pictures, their PNGs and the page: no temporary file left.
  EXPECT_EQ(list_directory(dir_.path()).size(), 2u + 7u + 7u + 1u);
}

// Uses the single-feature form: image x y z scale code. The page is named after the code,
// one.gallery.html. The values 10.9, 20.2 and 3.0 name the picture x010, y020 and z003, with the
// fractions dropped.
TEST_F(GalleryEndToEnd, SingleFeatureFormNamesThePageAfterTheCode) {
  kelvora({"phantom.nii", "10.9", "20.2", "3.0", "2", "one"});
  const ProcessResult r = run_gallery_binary({"phantom.nii", "10.9", "20.2", "3.0", "2", "one"}, dir_.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Wrote one.gallery.html: 1 feature, 1 shown, 0 missing, 0 broken, 0 replaced.\n");
  expect_png_matches("one.phantom.nii_x010_y020_z003.pgm");
}

// An image path's base name is what follows its last backslash, or, without one, its last
// slash: kelvora names the picture after it and the page shows it, the same for both.
TEST_F(GalleryEndToEnd, TheBaseNameFollowsTheLastBackslashFirst) {
  // Makes a folder whose name is a, a backslash, then b, and a folder named k.b. The base name of
  // the image path is b/phantom.nii, so code k yields k.b/phantom.nii_x014_y018_z016.pgm, a path
  // that needs k.b to exist.
  ASSERT_EQ(run_process("/bin/mkdir", {"a\\b", "k.b"}, dir_.path()).exit_status, 0);
  ASSERT_EQ(run_process("/bin/cp", {"phantom.nii", "a\\b/phantom.nii"}, dir_.path()).exit_status, 0);
  const std::vector<std::string> args = {"a\\b/phantom.nii", "14", "18", "16", "1.5", "k"};
  kelvora(args);
  const ProcessResult r = run_gallery_binary(args, dir_.path());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  expect_png_matches("k.b/phantom.nii_x014_y018_z016.pgm");
  const std::string page = read_file_bytes(dir_.file("k.gallery.html"));
  // In the page's data the backslash is escaped as two backslashes, while the shown name keeps
  // only what follows the backslash.
  EXPECT_TRUE(contains(page, "{\"path\":\"a\\\\b/phantom.nii\",\"name\":\"b/phantom.nii\"")) << page.substr(0, 400);
}

// The page goes in out/ with the pictures, and links are worked out from the page's folder. So
// out/run1.phantom.nii_x014_y018_z016.png is linked as run1.phantom.nii_x014_y018_z016.png.
TEST_F(GalleryEndToEnd, APageInASubdirectoryLinksThePngsBesideIt) {
  ASSERT_EQ(run_process("/bin/mkdir", {"out"}, dir_.path()).exit_status, 0);
  kelvora({"phantom.nii", "features.txt", "out/run1"});
  const ProcessResult r = run_gallery_binary({"phantom.nii", "features.txt", "out/run1"}, dir_.path());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string page = read_file_bytes(dir_.file("out/run1.gallery.html"));
  EXPECT_TRUE(contains(page, "\"png\":[\"run1.phantom.nii_x014_y018_z016.png\""));
  // Any later link in the png array that starts with out/ would contain this fragment, so its
  // absence covers every entry, not just the first.
  EXPECT_FALSE(contains(page, ".png\",\"out/")) << "no PNG link goes through out/";
  EXPECT_FALSE(contains(page, "\"out/run1.phantom.nii_x014_y018_z016.png\""));
  expect_png_matches("out/run1.phantom.nii_x014_y018_z016.pgm");
}

// A command file names five pictures: two that kelvora wrote intact, one cut short afterwards, one
// replaced by a plain-text PGM, and one kelvora never saw. Only the two intact ones become PNGs.
// The rest are listed in the page with their state and problem, and the run exits 1.
TEST_F(GalleryEndToEnd, MissingAndBrokenPicturesAreReportedShownAndNeverInvented) {
  // This code contains characters that are special in HTML and JSON, to check how the page escapes
  // them in text and in links.
  const std::string odd = "q<b>&\"'";
  const std::string made = "phantom.nii\t14\t18\t16\t1.5\tgood\n"
                           "phantom.nii\t33\t36\t24\t2.25\t" + odd + "\n"
                           "phantom.nii\t30\t15\t12\t1.125\tcut\n"
                           "phantom.nii\t2\t3\t1\t1.5\tplain\n";
  write_text_file(dir_.file("made.txt"), made);
  // all.txt holds made.txt's four lines after a comment line and adds a fifth. Because kelvora
  // runs on made.txt alone, the fifth picture is never written.
  write_text_file(dir_.file("all.txt"), "# every line of made.txt, and one kelvora never saw\n" + made +
                                            "phantom.nii\t1\t2\t3\t1\tnever\n");
  kelvora({"made.txt"});
  const std::string cut = "cut.phantom.nii_x030_y015_z012.pgm";
  const std::string plain = "plain.phantom.nii_x002_y003_z001.pgm";
  // Keeps only the first 500 bytes of kelvora's picture, which the reader reports as truncated.
  write_text_file(dir_.file(cut), read_file_bytes(dir_.file(cut)).substr(0, 500));
  // Writes a well-formed PGM in the plain-text P2 variant, which is refused because only the
  // binary P5 variant is read.
  write_text_file(dir_.file(plain), "P2\n1 1\n255\n0\n");

  const ProcessResult r = run_gallery_binary({"all.txt"}, dir_.path());
  // Missing or broken pictures give exit 1, whereas a PNG or page that cannot be written gives 2
  // in the tests below.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Wrote all.gallery.html: 5 features, 2 shown, 1 missing, 2 broken, 0 replaced.\n");
  // The broken pictures come first, in entry order, then the missing one. A single closing error
  // counts 1 missing + 2 broken = 3 of 5.
  EXPECT_EQ(r.err,
            "Broken picture: cut.phantom.nii_x030_y015_z012.pgm: truncated\n"
            "Broken picture: plain.phantom.nii_x002_y003_z001.pgm: not a binary PGM (P5) file\n"
            "Missing picture: never.phantom.nii_x001_y002_z003.pgm\n"
            "Error: 3 of 5 pictures missing or broken; run kelvora with the same arguments first.\n");

  expect_png_matches("good.phantom.nii_x014_y018_z016.pgm");
  expect_png_matches(odd + ".phantom.nii_x033_y036_z024.pgm");
  // No PNG exists for any entry that was not shown, so nothing is made up for them.
  for (const std::string none : {"cut.phantom.nii_x030_y015_z012.png", "plain.phantom.nii_x002_y003_z001.png",
                                  "never.phantom.nii_x001_y002_z003.png"}) {
    EXPECT_FALSE(file_exists(dir_.file(none))) << none;
  }

  const std::string page = read_file_bytes(dir_.file("all.gallery.html"));
  // The png array has one slot per entry, left empty for entries not shown. In the link, the odd
  // code is percent-encoded: < as %3C, > as %3E, & as %26, the double quote as %22 and the
  // apostrophe as %27.
  EXPECT_TRUE(contains(page, "\"png\":[\"good.phantom.nii_x014_y018_z016.png\","
                             "\"q%3Cb%3E%26%22%27.phantom.nii_x033_y036_z024.png\",\"\",\"\",\"\"]"));
  EXPECT_TRUE(contains(page, "\"code\":[\"good\",\"q\\u003cb\\u003e\\u0026\\\"'\",\"cut\",\"plain\",\"never\"]"));
  EXPECT_FALSE(contains(page, "q<b>"));
  EXPECT_TRUE(contains(page, "\"state\":[\"shown\",\"shown\",\"broken\",\"broken\",\"missing\"]"));
  EXPECT_TRUE(contains(page, "\"problem\":[\"\",\"\",\"truncated\",\"not a binary PGM (P5) file\",\"\"]"));
  // The picture array keeps every entry's PGM name, including the broken and missing ones, so the
  // page can say which file is at fault.
  EXPECT_TRUE(contains(page, "\"picture\":[\"good.phantom.nii_x014_y018_z016.pgm\""));
  EXPECT_TRUE(contains(page, ",\"" + cut + "\","));
  EXPECT_TRUE(contains(page, ",\"never.phantom.nii_x001_y002_z003.pgm\"]"));
  // Only the two shown entries got PNGs.
  EXPECT_EQ(files_ending(dir_.path(), ".png").size(), 2u);
}

// The same voxel at two scales: kelvora writes the second picture over the first, so the
// first entry's own picture no longer exists and the page must not show the second in its place.
TEST_F(GalleryEndToEnd, AnEntryWhosePictureALaterEntryReplacedIsShownAsReplaced) {
  // first.txt holds the first twin on its own, so alone's picture shows how the scale-1.5 entry
  // looks when drawn by itself.
  write_text_file(dir_.file("first.txt"), "14 18 16 1.5\n");
  kelvora({"phantom.nii", "first.txt", "alone"});
  // The second line, 14.5 18.9 16.2, falls in voxel 14 18 16 like the first. So both entries get
  // t.phantom.nii_x014_y018_z016.pgm, and kelvora's second write, at scale 3, is the one left.
  write_text_file(dir_.file("twins.txt"), "14 18 16 1.5\n14.5 18.9 16.2 3\n");
  kelvora({"phantom.nii", "twins.txt", "t"});
  const std::string name = "t.phantom.nii_x014_y018_z016.pgm";
  // The fixture means something only if the two scales give different pictures.
  ASSERT_NE(read_file_bytes(dir_.file("alone.phantom.nii_x014_y018_z016.pgm")), read_file_bytes(dir_.file(name)));

  const ProcessResult r = run_gallery_binary({"phantom.nii", "twins.txt", "t"}, dir_.path());
  EXPECT_EQ(r.exit_status, 1);
  // Exits 1, and the replaced entry is counted separately from missing and broken ones.
  EXPECT_EQ(r.out, "Wrote t.gallery.html: 2 features, 1 shown, 0 missing, 0 broken, 1 replaced.\n");
  // Messages number entries from 1: entry 1's picture was written again for entry 2.
  EXPECT_EQ(r.err,
            "Replaced picture: " + name + " of entry 1, written again for entry 2\n"
            "Error: 1 of 2 entries replaced by a later entry's picture of the same name; give each subject its own "
            "output code, such as sub01/run.\n");
  EXPECT_EQ(files_ending(dir_.path(), ".png"), std::vector<std::string>{"t.phantom.nii_x014_y018_z016.png"});
  expect_png_matches(name);
  const std::string page = read_file_bytes(dir_.file("t.gallery.html"));
  // The first entry is marked replaced and has no link, so the page never shows entry 2's picture
  // as entry 1's.
  EXPECT_TRUE(contains(page, "\"state\":[\"replaced\",\"shown\"]"));
  EXPECT_TRUE(contains(page, "\"png\":[\"\",\"t.phantom.nii_x014_y018_z016.png\"]"));
  // replacedBy uses 0-based indices. Entry 1 was replaced by index 1, which is entry 2, and -1
  // marks an entry that was not replaced.
  EXPECT_TRUE(contains(page, "\"replacedBy\":[1,-1]"));
  EXPECT_TRUE(contains(page, "2 features: 1 shown, <span class=\"bad\">1 replaced</span>."));
  // The apostrophe in the page's text is written as &#39;.
  EXPECT_TRUE(contains(page, "<li>1 entry is not shown: a later entry&#39;s picture has the same name"));
}

// Points of one voxel whose circles have the same radius, and repeated lines, are drawn as
// the same picture: each entry shows it. The same voxel at another radius replaced them.
TEST_F(GalleryEndToEnd, EntriesDrawnAsTheSamePictureShareItOthersAreReplaced) {
  // The first and fourth features are identical. The third is in the same voxel 14 18 16 at scale
  // 1.9, which draws the same radius as 1.5. The second is elsewhere. That makes two pictures,
  // with all four entries shown.
  write_text_file(dir_.file("same.txt"), "14 18 16 1.5\n30 15 12 1.125\n14.9 18.2 16.7 1.9\n14 18 16 1.5\n");
  kelvora({"phantom.nii", "same.txt", "s"});
  const ProcessResult r = run_gallery_binary({"phantom.nii", "same.txt", "s"}, dir_.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Wrote s.gallery.html: 4 features, 4 shown, 0 missing, 0 broken, 0 replaced.\n");
  EXPECT_EQ(files_ending(dir_.path(), ".png"),
            (std::vector<std::string>{"s.phantom.nii_x014_y018_z016.png", "s.phantom.nii_x030_y015_z012.png"}));
  // Entries drawn the same way all link the one PNG, so the shared picture is shown for each of
  // them.
  EXPECT_TRUE(contains(read_file_bytes(dir_.file("s.gallery.html")),
                       "\"png\":[\"s.phantom.nii_x014_y018_z016.png\",\"s.phantom.nii_x030_y015_z012.png\","
                       "\"s.phantom.nii_x014_y018_z016.png\",\"s.phantom.nii_x014_y018_z016.png\"]"));

  // Scale 2 in the same voxel draws a different radius, so the third feature's picture replaces
  // both earlier ones, even though the first two match each other.
  write_text_file(dir_.file("scales.txt"), "14 18 16 1.5\n14 18 16 1.5\n14.9 18.2 16.7 2\n");
  kelvora({"phantom.nii", "scales.txt", "m"});
  const ProcessResult again = run_gallery_binary({"phantom.nii", "scales.txt", "m"}, dir_.path());
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.out, "Wrote m.gallery.html: 3 features, 1 shown, 0 missing, 0 broken, 2 replaced.\n");
  // There is one replaced message per earlier entry, each naming entry 3 as the one that wrote
  // last.
  EXPECT_EQ(again.err,
            "Replaced picture: m.phantom.nii_x014_y018_z016.pgm of entry 1, written again for entry 3\n"
            "Replaced picture: m.phantom.nii_x014_y018_z016.pgm of entry 2, written again for entry 3\n"
            "Error: 2 of 3 entries replaced by a later entry's picture of the same name; give each subject its own "
            "output code, such as sub01/run.\n");
}

// sub01/brain.nii and sub02/brain.nii under one output code give one picture name; the
// page shows sub01's entry as replaced, never with sub02's brain. Their own output codes
// keep them apart.
TEST_F(GalleryEndToEnd, ImagesOfOneFileNameInTwoFoldersUnderOneCodeAreCaught) {
  // sub01 and sub02 must exist both for the images and for the pictures under the codes sub01/run
  // and sub02/run.
  for (const char* sub : {"sub01", "sub02"}) ASSERT_EQ(run_process("/bin/mkdir", {sub}, dir_.path()).exit_status, 0);
  // Writes two 12 x 10 x 8 volumes that differ only in the last argument passed to
  // write_seeded_volume.
  ASSERT_TRUE(write_seeded_volume(dir_.file("sub01/brain.nii"), 12, 10, 8, 1));
  ASSERT_TRUE(write_seeded_volume(dir_.file("sub02/brain.nii"), 12, 10, 8, 2));
  // Entries 1 and 2 use code run with the same base name, brain.nii, and the same position, so
  // both name run.brain.nii_x005_y004_z003.pgm. Entries 3 and 4 put the subject folder in the code
  // and get names of their own.
  write_text_file(dir_.file("cmds.txt"),
                  "sub01/brain.nii\t5\t4\t3\t1\trun\n"
                  "sub02/brain.nii\t5\t4\t3\t1\trun\n"
                  "sub01/brain.nii\t5\t4\t3\t1\tsub01/run\n"
                  "sub02/brain.nii\t5\t4\t3\t1\tsub02/run\n");
  kelvora({"cmds.txt"});
  const ProcessResult r = run_gallery_binary({"cmds.txt"}, dir_.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Wrote cmds.gallery.html: 4 features, 3 shown, 0 missing, 0 broken, 1 replaced.\n");
  EXPECT_EQ(r.err,
            "Replaced picture: run.brain.nii_x005_y004_z003.pgm of entry 1, written again for entry 2\n"
            "Error: 1 of 4 entries replaced by a later entry's picture of the same name; give each subject its own "
            "output code, such as sub01/run.\n");
  const std::string page = read_file_bytes(dir_.file("cmds.gallery.html"));
  EXPECT_TRUE(contains(page, "\"png\":[\"\",\"run.brain.nii_x005_y004_z003.png\",\"sub01/run.brain.nii_x005_y004_z003.png\","
                             "\"sub02/run.brain.nii_x005_y004_z003.png\"]"));
  // image holds each entry's index into the page's image list: sub01/brain.nii is 0 and
  // sub02/brain.nii is 1.
  EXPECT_TRUE(contains(page, "\"image\":[0,1,0,1]"));
  // The shared-name picture matches sub02's own picture, so entry 2's write is the one that was
  // left.
  EXPECT_EQ(read_file_bytes(dir_.file("run.brain.nii_x005_y004_z003.pgm")),
            read_file_bytes(dir_.file("sub02/run.brain.nii_x005_y004_z003.pgm")));
  expect_png_matches("sub01/run.brain.nii_x005_y004_z003.pgm");
}

// kelvora cannot read sub02's image, so the picture under the shared name is sub01's: the
// page must not show it as sub02's.
TEST_F(GalleryEndToEnd, ALaterEntryWhoseImageCouldNotBeReadDoesNotTakeAnEarlierPicture) {
  // Only sub01 is created, so kelvora cannot read sub02/brain.nii.
  ASSERT_EQ(run_process("/bin/mkdir", {"sub01"}, dir_.path()).exit_status, 0);
  ASSERT_TRUE(write_seeded_volume(dir_.file("sub01/brain.nii"), 12, 10, 8, 1));
  write_text_file(dir_.file("cmds.txt"), "sub01/brain.nii\t5\t4\t3\t1\trun\nsub02/brain.nii\t5\t4\t3\t1\trun\n");
  // kelvora exits 255 for the unreadable image, yet entry 1's picture is still left under the
  // shared name.
  EXPECT_EQ(run_kelvora_binary({"cmds.txt"}, dir_.path()).exit_status, 255);
  ASSERT_TRUE(file_exists(dir_.file("run.brain.nii_x005_y004_z003.pgm")));
  const ProcessResult r = run_gallery_binary({"cmds.txt"}, dir_.path());
  EXPECT_EQ(r.exit_status, 1);
  // Entry 1 counts as replaced because entry 2 names the same picture. Entry 2 counts as broken
  // because the file under that name is not its own. Neither entry is shown, and both closing
  // errors follow, the missing-or-broken one first.
  EXPECT_EQ(r.out, "Wrote cmds.gallery.html: 2 features, 0 shown, 0 missing, 1 broken, 1 replaced.\n");
  EXPECT_EQ(r.err,
            "Replaced picture: run.brain.nii_x005_y004_z003.pgm of entry 1, written again for entry 2\n"
            "Broken picture: run.brain.nii_x005_y004_z003.pgm: its image cannot be read; an earlier entry wrote the "
            "same name\n"
            "Error: 1 of 2 pictures missing or broken; run kelvora with the same arguments first.\n"
            "Error: 1 of 2 entries replaced by a later entry's picture of the same name; give each subject its own "
            "output code, such as sub01/run.\n");
  // Neither entry links a PNG, so sub01's picture is shown as neither entry 1's nor sub02's.
  EXPECT_TRUE(contains(read_file_bytes(dir_.file("cmds.gallery.html")), "\"png\":[\"\",\"\"]"));
}

TEST_F(GalleryEndToEnd, AnImageWhoseHeaderCannotBeReadStillHasItsPicturesShown) {
  kelvora({"phantom.nii", "features.txt", "run1"});
  // Moving the image away leaves the pictures in place but nothing to read a header from.
  ASSERT_EQ(run_process("/bin/mv", {"phantom.nii", "moved.nii"}, dir_.path()).exit_status, 0);
  const ProcessResult r = run_gallery_binary({"phantom.nii", "features.txt", "run1"}, dir_.path());
  // A missing header is a note on standard error, not an error: the exit status stays 0 and all 7
  // pictures are shown.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Wrote run1.gallery.html: 7 features, 7 shown, 0 missing, 0 broken, 0 replaced.\n");
  EXPECT_EQ(r.err,
            "No geometry for phantom.nii: its header cannot be read, so its pictures are shown without panel lines, "
            "orientation letters or positions in mm.\n");
  const std::string page = read_file_bytes(dir_.file("run1.gallery.html"));
  // geometry is null for this image, and each entry's fit flag is 0.
  EXPECT_TRUE(contains(page, "{\"path\":\"phantom.nii\",\"name\":\"phantom.nii\",\"geometry\":null}"));
  EXPECT_TRUE(contains(page, "\"fits\":[0,0,0,0,0,0,0]"));
  // The same note also appears in the page's list of problems.
  EXPECT_TRUE(contains(page, "<li>No geometry for phantom.nii: its header cannot be read"));
  expect_png_matches("run1.phantom.nii_x014_y018_z016.pgm");
}

TEST_F(GalleryEndToEnd, PicturesNotOfTheSizeTheHeaderGivesGetNoGeometry) {
  kelvora({"phantom.nii", "features.txt", "run1"});
  // Overwrites the image with a 30 x 20 x 10 volume after the pictures were made, so the header no
  // longer matches the pictures kelvora drew from the phantom.
  ASSERT_TRUE(write_seeded_volume(dir_.file("phantom.nii"), 30, 20, 10, 3));
  const ProcessResult r = run_gallery_binary({"phantom.nii", "features.txt", "run1"}, dir_.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Wrote run1.gallery.html: 7 features, 7 shown, 0 missing, 0 broken, 0 replaced.\n");
  // The mismatch is reported once for the image, with a count of 7 pictures, rather than once per
  // picture. The exit status is still 0 and all pictures are shown.
  EXPECT_EQ(r.err,
            "No geometry for 7 pictures of phantom.nii: its header gives 30 x 20 x 10 voxels, which make pictures of "
            "50 x 40, so those pictures were not made from the image as it is now.\n");
  EXPECT_TRUE(contains(read_file_bytes(dir_.file("run1.gallery.html")), "\"fits\":[0,0,0,0,0,0,0]"));
}

TEST_F(GalleryEndToEnd, TheCommandFilesPageIsNamedAfterItAndSitsBesideIt) {
  kelvora({"phantom.nii", "features.txt", "run1"});
  ASSERT_EQ(run_process("/bin/mkdir", {"lists"}, dir_.path()).exit_status, 0);
  // Uses the command-file form with one entry, code run1, pointing at a picture kelvora already
  // wrote in the test directory.
  write_text_file(dir_.file("lists/keep.v2.txt"), "phantom.nii\t14\t18\t16\t1.5\trun1\n");
  const ProcessResult r = run_gallery_binary({"lists/keep.v2.txt"}, dir_.path());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The page goes beside the command file with only the last extension replaced, so keep.v2.txt
  // gives keep.v2.gallery.html.
  EXPECT_EQ(r.out, "Wrote lists/keep.v2.gallery.html: 1 feature, 1 shown, 0 missing, 0 broken, 0 replaced.\n");
  // The PNG sits one folder up from the page, so the link starts with ../.
  EXPECT_TRUE(contains(read_file_bytes(dir_.file("lists/keep.v2.gallery.html")),
                       "\"png\":[\"../run1.phantom.nii_x014_y018_z016.png\"]"));
}

// Converting over an existing page and PNG gives byte-identical files, so the page holds nothing
// that changes from one run to the next.
TEST_F(GalleryEndToEnd, ASecondRunWritesTheSamePage) {
  kelvora({"phantom.nii", "features.txt", "run1"});
  ASSERT_EQ(run_gallery_binary({"phantom.nii", "features.txt", "run1"}, dir_.path()).exit_status, 0);
  const std::string first = read_file_bytes(dir_.file("run1.gallery.html"));
  const std::string png = read_file_bytes(dir_.file("run1.phantom.nii_x014_y018_z016.png"));
  ASSERT_EQ(run_gallery_binary({"phantom.nii", "features.txt", "run1"}, dir_.path()).exit_status, 0);
  EXPECT_EQ(read_file_bytes(dir_.file("run1.gallery.html")), first);
  EXPECT_EQ(read_file_bytes(dir_.file("run1.phantom.nii_x014_y018_z016.png")), png);
}

TEST_F(GalleryEndToEnd, APngThatCannotBeWrittenIsReportedAndFailsTheRun) {
  kelvora({"phantom.nii", "features.txt", "run1"});
  // A directory where one PNG should go: renaming the finished file onto it fails.
  ASSERT_EQ(run_process("/bin/mkdir", {"run1.phantom.nii_x014_y018_z016.png"}, dir_.path()).exit_status, 0);
  const ProcessResult r = run_gallery_binary({"phantom.nii", "features.txt", "run1"}, dir_.path());
  // Exits 2, as for any file that cannot be written, yet the page is still written and the other
  // six PNGs are made.
  EXPECT_EQ(r.exit_status, 2);
  // The entry whose PNG failed is counted as broken in the summary.
  EXPECT_EQ(r.out, "Wrote run1.gallery.html: 7 features, 6 shown, 0 missing, 1 broken, 0 replaced.\n");
  // This is the only error line. The PNG failure produces no separate missing-or-broken error
  // line.
  EXPECT_EQ(r.err, "Error: cannot write run1.phantom.nii_x014_y018_z016.png: Is a directory\n");
  const std::string page = read_file_bytes(dir_.file("run1.gallery.html"));
  // The entry whose PNG failed is first in features.txt. Its state is unconverted, and its problem
  // carries the system's error text.
  EXPECT_TRUE(contains(page, "\"state\":[\"unconverted\","));
  EXPECT_TRUE(contains(page, "\"problem\":[\"PNG not written: Is a directory\","));
  // The link is left out, so the page does not point at the directory.
  EXPECT_FALSE(contains(page, "\"run1.phantom.nii_x014_y018_z016.png\""));
  EXPECT_EQ(files_ending(dir_.path(), ".png").size(), 7u);  // six PNGs and the directory
}

// Describes one way the page's folder can be unusable. name gives the test its suffix, code is the
// output code, and reason is the system error text expected in the message.
struct UnwritableCase {
  const char* name;
  const char* code;
  const char* reason;
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

// Reuses the end-to-end fixture, so each case starts from the phantom and the sample list.
class GalleryUnwritable : public GalleryEndToEnd, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(GalleryUnwritable, StopsBeforeConvertingWithAClearError) {
  // afile is an ordinary file, so the code afile/run1 asks for a page inside something that is not
  // a folder.
  write_text_file(dir_.file("afile"), "not a directory");
  kelvora({"phantom.nii", "features.txt", "run1"});
  const std::string code = GetParam().code;
  const ProcessResult r = run_gallery_binary({"phantom.nii", "features.txt", code}, dir_.path());
  // Exit 2, nothing on standard output and no PNG at all: the page's folder is checked before any
  // picture is converted.
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: cannot write gallery page " + code + ".gallery.html: " + GetParam().reason + "\n");
  EXPECT_TRUE(files_ending(dir_.path(), ".png").empty());
}

// Absent names a folder that does not exist, and AFile names a path through the regular file the
// test creates.
INSTANTIATE_TEST_SUITE_P(Directories, GalleryUnwritable,
                         testing::Values(UnwritableCase{"Absent", "nodir/run1", "No such file or directory"},
                                         UnwritableCase{"AFile", "afile/run1", "Not a directory"}),
                         [](const testing::TestParamInfo<UnwritableCase>& case_info) { return std::string(case_info.param.name); });

// Describes a bad call and what it must produce: the arguments, the exit status, and the first
// line expected on the stream that carries the message.
struct InputErrorCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string first_line;
};

void PrintTo(const InputErrorCase& c, std::ostream* os) { *os << c.name; }

class GalleryInputError : public GalleryEndToEnd, public testing::WithParamInterface<InputErrorCase> {};

TEST_P(GalleryInputError, GivesAClearMessageAndWritesNoPage) {
  // words.txt has no line that reads as a feature, and empty.txt has no bytes. Both are there for
  // the cases that name them.
  write_text_file(dir_.file("words.txt"), "no features\nhere 1 2\n");
  write_text_file(dir_.file("empty.txt"), "");
  const ProcessResult r = run_gallery_binary(GetParam().args, dir_.path());
  EXPECT_EQ(r.exit_status, GetParam().status);
  // Asked for, the usage is the output; after a wrong call it is an error like the others.
  const std::string& shown = GetParam().status == 0 ? r.out : r.err;
  // Takes the text up to and including the first line feed. If there is none, find gives npos,
  // npos + 1 wraps to 0, and the resulting empty string fails the match.
  EXPECT_EQ(shown.substr(0, shown.find('\n') + 1), GetParam().first_line);
  // The other stream must stay empty, so the message is neither printed twice nor split across
  // streams.
  EXPECT_EQ(GetParam().status == 0 ? r.err : r.out, "");
  // No case is allowed to write a page.
  EXPECT_TRUE(files_ending(dir_.path(), ".html").empty());
}

// The usage text's first line, expected both for --help and after a call with the wrong number of
// arguments.
const std::string kUsageFirstLine = "kelvora-gallery: a page to look through and rate the pictures kelvora wrote\n";

// Three arguments mean image, feature list and code, and one argument means a command file. No
// arguments or two arguments are usage errors with status 2. A command file that is missing and
// one with no bytes get the same message.
INSTANTIATE_TEST_SUITE_P(
    Arguments, GalleryInputError,
    testing::Values(
        InputErrorCase{"NoArgument", {}, 2, kUsageFirstLine},
        InputErrorCase{"TwoArguments", {"phantom.nii", "features.txt"}, 2, kUsageFirstLine},
        InputErrorCase{"Help", {"--help"}, 0, kUsageFirstLine},
        InputErrorCase{"UnknownOption", {"-x"}, 2, "Error: unknown command line argument: -x\n"},
        InputErrorCase{"MissingCommandFile", {"absent.txt"}, 2,
                       "Error: could not open command file (missing, unreadable or empty): absent.txt\n"},
        InputErrorCase{"EmptyCommandFile", {"empty.txt"}, 2,
                       "Error: could not open command file (missing, unreadable or empty): empty.txt\n"},
        InputErrorCase{"MissingFeatureList", {"phantom.nii", "absent.txt", "r"}, 2,
                       "Error: could not open feature list: absent.txt\n"},
        InputErrorCase{"FeatureListWithoutFeatures", {"phantom.nii", "words.txt", "r"}, 2,
                       "Error: no features found in words.txt\n"}),
    [](const testing::TestParamInfo<InputErrorCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
