// The record a gallery PNG keeps of its PGM: its text read back exactly, every other text
// refused (a record misread would keep a stale picture), and when a file's identity may
// be recorded at all.
#include "gallery/pgm_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

PgmRecord full_record() {
  PgmRecord record;
  record.picture_hash = 0x0123456789abcdefull;
  record.pixel_crc = 0x0000beefu;
  record.file.known = true;
  record.file.size = 414081;
  record.file.modified_ns = 1765619123000000007;
  record.file.changed_ns = 1765619124123456789;
  record.file.inode = 18446744073709551615ull;
  return record;
}

TEST(PgmRecord, TextReadsBackAsWritten) {
  const PgmRecord record = full_record();
  const std::string text = pgm_record_text(record);
  EXPECT_EQ(text,
            "0123456789abcdef pixels=0000beef size=414081 modified=1765619123.000000007 "
            "changed=1765619124.123456789 inode=18446744073709551615");
  PgmRecord read;
  ASSERT_TRUE(parse_pgm_record(text, &read));
  EXPECT_EQ(read.picture_hash, record.picture_hash);
  EXPECT_EQ(read.pixel_crc, record.pixel_crc);
  EXPECT_TRUE(same_file_identity(read.file, record.file));

  PgmRecord without_file = record;
  without_file.file = PgmFileIdentity();
  EXPECT_EQ(pgm_record_text(without_file), "0123456789abcdef pixels=0000beef");
  ASSERT_TRUE(parse_pgm_record(pgm_record_text(without_file), &read));
  EXPECT_FALSE(read.file.known);
  EXPECT_EQ(read.picture_hash, record.picture_hash);
}

TEST(PgmRecord, RefusesEveryOtherText) {
  const std::string good = pgm_record_text(full_record());
  const std::string refused[] = {
      "",
      "0123456789abcdef",                                       // a hash alone
      "0123456789ABCDEF pixels=0000beef",                       // upper case
      "0123456789abcde pixels=0000beef",                        // a digit short
      "0123456789abcdef pixels=beef",                           // the CRC short
      "0123456789abcdef pixels=0000beef ",                      // a space after
      "0123456789abcdef  pixels=0000beef",
      good + " ",
      good + "0",                                               // the inode beyond 2^64 - 1
      std::string(good).replace(good.find("size=4"), 6, "size=04"),  // a leading zero
      std::string(good).replace(good.find(".000000007"), 10, ".00000007"),
      std::string(good).replace(good.find("inode"), 5, "inodes"),
      std::string("0123456789abcdef pixels=0000beef\0", 33),    // a NUL inside
      good.substr(0, good.find(" inode")),                       // cut short
  };
  for (const std::string& text : refused) {
    PgmRecord read;
    read.picture_hash = 7;
    EXPECT_FALSE(parse_pgm_record(text, &read)) << '"' << text << '"';
    EXPECT_EQ(read.picture_hash, 7u) << '"' << text << '"';
  }
}

TEST(PgmRecord, IdentitySettlesOnlyOnceTheClockHasPassedItsLastChange) {
  struct Case {
    int64_t changed_ns;
    int64_t clock_ns;
    bool settled;
  };
  const Case cases[] = {
      {1000000000123, 1000000000124, true},   // nanosecond times: any later tick
      {1000000000123, 1000000000123, false},  // the same tick: a write now keeps the time
      {1000000000123, 1000000000000, false},  // a clock behind the file's
      {1000000000000, 1001000000000, false},  // whole seconds: within two
      {1000000000000, 1002000000000, true},
      {1000010000000, 1000020000000, false},  // ten milliseconds: within two seconds
      {1000010000000, 1002010000000, true},
      {1000000001000, 1000000002000, true},   // microseconds: any later tick
      {-5, 1000000000000, false},             // before the epoch: not trusted
  };
  for (const Case& c : cases) {
    PgmFileIdentity identity;
    identity.known = true;
    identity.changed_ns = c.changed_ns;
    identity.modified_ns = c.changed_ns;
    EXPECT_EQ(settled_before(identity, c.clock_ns), c.settled) << c.changed_ns << " at " << c.clock_ns;
  }
  EXPECT_FALSE(settled_before(PgmFileIdentity(), 1000000000000));
}

}  // namespace
