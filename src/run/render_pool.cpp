#include "run/render_pool.h"

#include <algorithm>
#include <new>
#include <utility>

#include <sys/resource.h>

namespace {

// Pictures the workers may make ahead of the caller: kAheadPerWorker each, within half of
// the open-file limit (a machine of 256 cores under the usual 1024 would otherwise fail
// pictures that the serial run writes), and at least one.
size_t window(unsigned workers) {
  if (workers == 0) return 0;
  size_t ahead = RenderPool::kAheadPerWorker * workers;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    ahead = std::min(ahead, static_cast<size_t>(limit.rlim_cur / 2));
  }
  return std::max<size_t>(ahead, 1);
}

}  // namespace

RenderPool::RenderPool(unsigned workers) : ahead_(window(workers)) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back(&RenderPool::work, this);
}

RenderPool::~RenderPool() {
  cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void RenderPool::start_group(const std::vector<Entry>* entries, size_t first, size_t last,
                             std::shared_ptr<const OwnedVolume> volume,
                             std::shared_ptr<const XMajorVolume> columns) {
  std::vector<RenderedEntry> results(threads_.empty() ? 0 : last - first);
  std::vector<char> done(results.size(), 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = entries;
    volume_ = std::move(volume);
    columns_ = std::move(columns);
    first_ = first;
    last_ = last;
    taken_ = first;
    // A serial run makes each picture in take(); nothing is handed to workers.
    next_ = threads_.empty() ? last : first;
    results_.swap(results);
    done_.swap(done);
  }
  work_ready_.notify_all();
}

RenderedEntry RenderPool::take(size_t index) {
  RenderedEntry made;
  bool retry = true;
  std::shared_ptr<const OwnedVolume> volume;
  std::shared_ptr<const XMajorVolume> columns;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!threads_.empty()) {
      const size_t slot = index - first_;
      if (done_[slot] == 0) {
        // Within the window the workers may run ahead of it, so they are all made in time.
        wanted_ = std::min(last_, index + std::max<size_t>(1, ahead_ / 2));
        result_ready_.wait(lock, [&] { return made_through(index, wanted_); });
        wanted_ = 0;
      }
      made = std::move(results_[slot]);
      retry = made.retry;
    }
    taken_ = index + 1;
    volume = volume_;
    columns = columns_;
    if (index + 1 == last_) {
      volume_.reset();
      columns_.reset();
    }
  }
  work_ready_.notify_all();  // the window of pictures made ahead has moved on
  if (!retry) return made;
  return render_entry((*entries_)[index], volume->get(), &own_buffers_, columns.get());
}

void RenderPool::cancel() {
  std::vector<RenderedEntry> abandoned;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    next_ = last_;
    cancelling_ = true;
    result_ready_.wait(lock, [&] { return busy_ == 0; });
    cancelling_ = false;
    abandoned.swap(results_);
    done_.clear();
    volume_.reset();
    columns_.reset();
  }
  // Destroying the results removes their staged pictures.
}

void RenderPool::work() {
  PanelBuffers buffers;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || (next_ < last_ && next_ < taken_ + ahead_); });
    if (stopping_) return;
    const size_t index = next_++;
    ++busy_;
    const Entry& entry = (*entries_)[index];
    const std::shared_ptr<const OwnedVolume> volume = volume_;
    const std::shared_ptr<const XMajorVolume> columns = columns_;
    lock.unlock();

    RenderedEntry made;
    try {
      made = render_entry(entry, volume->get(), &buffers, columns.get());
    } catch (const std::bad_alloc&) {
      made = RenderedEntry();
      made.retry = true;
    }

    lock.lock();
    --busy_;
    const size_t slot = index - first_;
    if (slot < done_.size()) {
      results_[slot] = std::move(made);
      done_[slot] = 1;
    }
    if ((cancelling_ && busy_ == 0) || (wanted_ != 0 && made_through(taken_, wanted_))) {
      result_ready_.notify_all();
    }
  }
}

bool RenderPool::made_through(size_t from, size_t to) const {
  for (size_t i = from; i < to; ++i) {
    if (done_[i - first_] == 0) return false;
  }
  return true;
}
