#include "run/thread_count.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ThreadSetting, WholeNumbersOnly) {
  const struct {
    const char* text;
    unsigned threads;
  } cases[] = {{nullptr, 0}, {"", 0},     {"0", 0},   {"-2", 0},  {"two", 0},  {"3x", 0},  {" 3", 0},
               {"1", 1},     {"+4", 4},   {"16", 16}, {"256", 256}, {"257", 256}, {"99999999999999999999", 256}};
  for (const auto& c : cases) {
    EXPECT_EQ(parse_thread_setting(c.text), c.threads) << (c.text == nullptr ? "(unset)" : c.text);
  }
}

TEST(ThreadCount, SettingWinsOverTheMachine) {
  const unsigned cpus = available_cpus();
  EXPECT_GE(cpus, 1u);
  ASSERT_EQ(setenv("KELVORA_THREADS", "3", 1), 0);
  EXPECT_EQ(render_thread_count(), 3u);
  ASSERT_EQ(setenv("KELVORA_THREADS", "none", 1), 0);
  EXPECT_EQ(render_thread_count(), cpus);
  ASSERT_EQ(unsetenv("KELVORA_THREADS"), 0);
  EXPECT_EQ(render_thread_count(), cpus);
}

}  // namespace
