#include "image/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using OpenWay = int (*)(AtomicFile*, const std::string&);

struct OpenCase {
  const char* name;
  OpenWay open;
  bool old_file;  // the final name holds a file before
};

// Both ways of opening, onto a new name and over an old file: until the commit the name
// holds the old file or nothing, and only the way's own stage is beside it; the commit
// puts the new bytes there with fopen's mode and leaves nothing else; an abandoned file
// leaves the name as it was.
TEST(AtomicFile, NameShowsTheOldFileOrTheWholeNewOne) {
  const OpenCase cases[] = {
      {"unnamed, new name", atomic_open, false},
      {"unnamed, over an old file", atomic_open, true},
      {"named, new name", atomic_open_named, false},
      {"named, over an old file", atomic_open_named, true},
  };
  const mode_t mask = umask(0);
  umask(mask);
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool commit : {false, true}) {
      TempDir dir;
      const std::string path = dir.file("p.pgm");
      if (c.old_file) {
        write_text_file(path, "old");
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
      }
      const std::vector<std::string> before = list_directory(dir.path());
      {
        AtomicFile file;
        ASSERT_EQ(c.open(&file, path), 0);
        ASSERT_EQ(atomic_write(&file, "new bytes", 9), 0);
        if (c.open == atomic_open_named) {
          EXPECT_EQ(list_directory(dir.path()).size(), before.size() + 1);  // the temporary name
        } else {
          EXPECT_EQ(list_directory(dir.path()), before);  // no name at all here (ext4, tmpfs)
        }
        struct stat status;
        if (c.old_file) {
          EXPECT_EQ(read_file_bytes(path), "old");
        } else {
          EXPECT_NE(stat(path.c_str(), &status), 0);
        }
        if (commit) {
          ASSERT_EQ(atomic_commit(&file), 0);
        }
      }
      if (!commit) {
        EXPECT_EQ(list_directory(dir.path()), before);
        if (c.old_file) {
          EXPECT_EQ(read_file_bytes(path), "old");
        }
        continue;
      }
      EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"p.pgm"});
      EXPECT_EQ(read_file_bytes(path), "new bytes");
      struct stat status;
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    }
  }
}

}  // namespace
