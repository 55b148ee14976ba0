#include "input/call_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

std::vector<const char*> argv_of(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"prog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

struct CheckCase {
  std::vector<std::string> args;
  CallFormCheck check;
  CallForm form;  // when check is kOk
};

TEST(CallForm, ChosenByArgumentCountAndFirstArgument) {
  const std::vector<CheckCase> cases = {
      {{}, CallFormCheck::kUsage, CallForm::kSingleFeature},
      {{"a", "b"}, CallFormCheck::kUsage, CallForm::kSingleFeature},
      {{"a", "b", "c", "d"}, CallFormCheck::kUsage, CallForm::kSingleFeature},
      {{"a", "1", "2", "3", "4"}, CallFormCheck::kUsage, CallForm::kSingleFeature},
      {{"a", "1", "2", "3", "4", "c", "x"}, CallFormCheck::kUsage, CallForm::kSingleFeature},
      {{"-x", "1", "2", "3", "4", "c"}, CallFormCheck::kUnknownOption, CallForm::kSingleFeature},
      {{"-"}, CallFormCheck::kUnknownOption, CallForm::kSingleFeature},
      {{"cmds.txt"}, CallFormCheck::kOk, CallForm::kCommandFile},
      {{"a.nii", "f.txt", "c"}, CallFormCheck::kOk, CallForm::kFeatureList},
      {{"a.nii", "-1", "-2", "-3", "4", "c"}, CallFormCheck::kOk, CallForm::kSingleFeature},
  };
  for (const CheckCase& c : cases) {
    const std::vector<const char*> argv = argv_of(c.args);
    CallForm form = CallForm::kSingleFeature;
    EXPECT_EQ(check_call_form(static_cast<int>(argv.size() - 1), argv.data(), &form), c.check)
        << c.args.size() << " arguments";
    if (c.check == CallFormCheck::kOk) {
      EXPECT_EQ(form, c.form) << c.args[0];
    }
  }
}

struct Expected {
  std::string image;
  float x, y, z, scale;
  std::string code;
  std::string prefix;
};

void expect_entries(const std::vector<Entry>& entries, const std::vector<Expected>& expected) {
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    EXPECT_EQ(e.image_path, expected[i].image) << i;
    EXPECT_EQ(e.feature.x, expected[i].x) << i;
    EXPECT_EQ(e.feature.y, expected[i].y) << i;
    EXPECT_EQ(e.feature.z, expected[i].z) << i;
    EXPECT_EQ(e.feature.scale, expected[i].scale) << i;
    EXPECT_EQ(e.feature.info, 0) << i;
    EXPECT_EQ(e.output_code, expected[i].code) << i;
    EXPECT_EQ(e.output_prefix(), expected[i].prefix) << i;
  }
}

EntriesResult read(CallForm form, const std::vector<std::string>& args, std::vector<Entry>* entries) {
  const std::vector<const char*> argv = argv_of(args);
  return read_entries(form, argv.data(), entries);
}

TEST(Entries, SingleFeatureReadsNumbersLikeAtof) {
  std::vector<Entry> entries;
  ASSERT_EQ(read(CallForm::kSingleFeature, {"data/brain.nii", "10.9", "-3.7", "abc", "1.5x", "out/run1"},
                 &entries),
            EntriesResult::kRead);
  expect_entries(entries, {{"data/brain.nii", 10.9f, -3.7f, 0.0f, 1.5f, "out/run1", "out/run1.brain.nii"}});
}

TEST(Entries, FeatureListRepeatsImageAndCode) {
  const std::string list = write_scratch_file("feats.txt", "# x y z s\n1 2 3 4\n5.5 6 7 0.5\n");
  std::vector<Entry> entries;
  ASSERT_EQ(read(CallForm::kFeatureList, {"a\\b.nii", list, "r"}, &entries), EntriesResult::kRead);
  expect_entries(entries, {{"a\\b.nii", 1, 2, 3, 4, "r", "r.b.nii"},
                           {"a\\b.nii", 5.5f, 6, 7, 0.5f, "r", "r.b.nii"}});
}

TEST(Entries, CommandFileEntriesOwnTheirStrings) {
  const std::string commands = write_scratch_file(
      "cmds.txt", "# image x y z scale code\nc/d.nii\t1\t2\t3\t4\tp\nx/y\\e.hdr\t5\t6\t7\t8\tq/r\n");
  std::vector<Entry> entries = {Entry{"stale", {}, "stale"}};
  ASSERT_EQ(read(CallForm::kCommandFile, {commands}, &entries), EntriesResult::kRead);
  expect_entries(entries, {{"c/d.nii", 1, 2, 3, 4, "p", "p.d.nii"},
                           {"x/y\\e.hdr", 5, 6, 7, 8, "q/r", "q/r.e.hdr"}});
}

TEST(Entries, InputsWithoutEntries) {
  const std::string missing = scratch_path("missing.txt");
  const std::string empty = write_scratch_file("empty.txt", "");
  const std::string comments = write_scratch_file("comments.txt", "# only\n\n");
  struct Case {
    CallForm form;
    std::vector<std::string> args;
    EntriesResult result;
  };
  const std::vector<Case> cases = {
      {CallForm::kFeatureList, {"a.nii", missing, "c"}, EntriesResult::kNoFeatureList},
      {CallForm::kFeatureList, {"a.nii", empty, "c"}, EntriesResult::kNoEntries},
      {CallForm::kFeatureList, {"a.nii", comments, "c"}, EntriesResult::kNoEntries},
      {CallForm::kCommandFile, {missing}, EntriesResult::kNoCommandFile},
      {CallForm::kCommandFile, {empty}, EntriesResult::kNoCommandFile},
      {CallForm::kCommandFile, {comments}, EntriesResult::kNoEntries},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries = {Entry{"stale", {}, "stale"}};
    EXPECT_EQ(read(c.form, c.args, &entries), c.result) << c.args.back();
    EXPECT_TRUE(entries.empty()) << c.args.back();
  }
}

}  // namespace
