#include "run/render_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

// While set, every allocation through operator new fails on any thread but the one named,
// as if the render threads had run out of memory.
std::atomic<bool> g_fail_other_threads{false};
std::thread::id g_allowed_thread;
std::atomic<int> g_refused{0};

void* operator new(size_t size) {
  if (g_fail_other_threads && std::this_thread::get_id() != g_allowed_thread) {
    ++g_refused;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// GCC sees new's malloc and delete's free across the replacement and warns of a mismatch
// that, both being replaced together, is none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

std::shared_ptr<const OwnedVolume> ramp_volume() {
  auto owned = std::make_shared<OwnedVolume>();
  const int32_t depth = 6, rows = 7, cols = 9;
  float* data = static_cast<float*>(std::malloc(sizeof(float) * depth * rows * cols));
  for (int k = 0; k < depth * rows * cols; ++k) data[k] = static_cast<float>((k * 37) % 101);
  *owned->target() = Volume{depth, rows, cols, 1, 1, data, nullptr, nullptr, nullptr};
  return owned;
}

std::vector<Entry> entries_in(const std::string& dir, int count) {
  std::vector<Entry> entries;
  for (int k = 0; k < count; ++k) {
    Feature f;
    f.x = static_cast<float>(k % 9);
    f.y = static_cast<float>((k * 3) % 7);
    f.z = static_cast<float>(k % 6);
    f.scale = static_cast<float>(1 + k % 3);
    entries.push_back(Entry{"v.nii", f, dir + "/c" + std::to_string(k)});
  }
  return entries;
}

// Takes every entry in order and commits it; what the directory then holds. With
// `starve_workers`, the worker threads get no memory at all while the group is made.
std::string run_pool(unsigned workers, int count, bool starve_workers = false) {
  TempDir dir;
  const std::vector<Entry> entries = entries_in(dir.path(), count);
  RenderPool pool(workers);
  g_allowed_thread = std::this_thread::get_id();
  g_fail_other_threads = starve_workers;
  pool.start_group(&entries, 0, entries.size(), ramp_volume());
  for (size_t i = 0; i < entries.size(); ++i) {
    RenderedEntry made = pool.take(i);
    EXPECT_TRUE(made.made) << i;
    EXPECT_TRUE(commit_entry(entries[i], &made)) << i;
  }
  g_fail_other_threads = false;
  return directory_snapshot(dir.path());
}

TEST(RenderPool, WorkersGiveTheSerialPictures) {
  const std::string serial = run_pool(0, 40);
  EXPECT_EQ(serial.find(".tmp"), std::string::npos);
  EXPECT_EQ(run_pool(1, 40), serial);
  EXPECT_EQ(run_pool(4, 40), serial);
}

// A worker that runs out of memory leaves its entry to the caller, which makes it again:
// the pictures are still the serial run's, none missing.
TEST(RenderPool, EntriesAWorkerHadNoMemoryForAreMadeByTheCaller) {
  const std::string serial = run_pool(0, 30);
  g_refused = 0;
  EXPECT_EQ(run_pool(3, 30, true), serial);
  EXPECT_GT(g_refused.load(), 0) << "no worker ever asked for memory";
}

TEST(RenderPool, CancelLeavesNoTemporaryFile) {
  TempDir dir;
  const std::vector<Entry> entries = entries_in(dir.path(), 60);
  {
    RenderPool pool(3);
    pool.start_group(&entries, 0, entries.size(), ramp_volume());
    RenderedEntry first = pool.take(0);
    ASSERT_TRUE(commit_entry(entries[0], &first));
    pool.cancel();
    // A new group after a cancel works as ever.
    pool.start_group(&entries, 10, 12, ramp_volume());
    for (size_t i = 10; i < 12; ++i) {
      RenderedEntry made = pool.take(i);
      ASSERT_TRUE(commit_entry(entries[i], &made));
    }
  }
  EXPECT_EQ(list_directory(dir.path()).size(), 3u);
}

}  // namespace
