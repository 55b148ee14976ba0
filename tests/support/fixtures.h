// Small fixtures shared by the unit tests: a feature at a position, and scratch files named
// after the running test so parallel tests never share one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelvora/feature.h"
#include "support/process.h"
#include "support/temp_dir.h"

inline Feature make_feature(float x, float y, float z, float scale) {
  Feature f;
  f.x = x;
  f.y = y;
  f.z = z;
  f.scale = scale;
  return f;
}

// A path in this test program's scratch directory (a TempDir, removed with everything in
// it when the program ends), unique to the running test and `name`, so tests never share
// a file.
inline std::string scratch_path(const std::string& name) {
  static const TempDir scratch;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string unique = info == nullptr ? std::string("global")
                                       : std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : unique) {
    if (c == '/') c = '_';
  }
  return scratch.file(unique + "_" + name);
}

// Writes `bytes` exactly (binary, so CR and NUL bytes reach the file) to scratch_path(name).
inline std::string write_scratch_file(const std::string& name, const std::string& bytes) {
  const std::string path = scratch_path(name);
  write_text_file(path, bytes);
  EXPECT_EQ(read_file_bytes(path), bytes) << path;
  return path;
}
