#include "image/picture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

class PictureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    ASSERT_EQ(picture_.init(2, 3, 3, 8), 1);
    std::memcpy(picture_.data, "abcdef", 6);
  }
  TempDir temp_;
  Image picture_;
  const std::string bytes_ = std::string("P5\n3 2\n255\nabcdef");
};

TEST_F(PictureFile, NameHoldsTheOldPictureUntilCommit) {
  const std::string name = temp_.file("p.pgm");
  write_text_file(name, "old picture");
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  {
    PendingPicture pending;
    ASSERT_TRUE(stage_picture(picture_, name.c_str(), &pending));
    EXPECT_EQ(read_file_bytes(name), "old picture");
    EXPECT_EQ(list_directory(temp_.path()).size(), 2u);  // the picture and its stage
  }
  // Abandoned: the stage is gone, the old picture stays.
  EXPECT_EQ(list_directory(temp_.path()), std::vector<std::string>{"p.pgm"});
  EXPECT_EQ(read_file_bytes(name), "old picture");

  PendingPicture pending;
  ASSERT_TRUE(stage_picture(picture_, name.c_str(), &pending));
  ASSERT_TRUE(commit_picture(&pending));
  EXPECT_FALSE(commit_picture(&pending));  // once only
  EXPECT_EQ(read_file_bytes(name), bytes_);
  EXPECT_EQ(list_directory(temp_.path()), std::vector<std::string>{"p.pgm"});

  // The mode fopen would give a new file: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PictureFile, LinkIsWrittenThroughNotReplaced) {
  const std::string target = temp_.file("target.pgm");
  const std::string link = temp_.file("link.pgm");
  write_text_file(target, "old");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  PendingPicture pending;
  ASSERT_TRUE(stage_picture(picture_, link.c_str(), &pending));
  EXPECT_EQ(read_file_bytes(target), "old");
  ASSERT_TRUE(commit_picture(&pending));
  struct stat status;
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(read_file_bytes(target), bytes_);
}

TEST_F(PictureFile, RemovedDirectoryFailsTheCommitAndLeavesNothing) {
  const std::string dir = temp_.file("sub");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  PendingPicture pending;
  ASSERT_TRUE(stage_picture(picture_, (dir + "/p.pgm").c_str(), &pending));
  // The directory cannot go while the stage is in it; a name that is a directory cannot
  // be replaced by the rename.
  ASSERT_EQ(mkdir((dir + "/p.pgm").c_str(), 0700), 0);
  EXPECT_FALSE(commit_picture(&pending));
  EXPECT_EQ(list_directory(dir), std::vector<std::string>{"p.pgm"});
}

}  // namespace
