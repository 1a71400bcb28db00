#include "web/worker_pool.h"

namespace velk::web {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queue_limit)
    : queue_limit_(queue_limit == 0 ? 1 : queue_limit) {
  for (std::size_t i = 0; i < (threads == 0 ? 1 : threads); ++i) {
    threads_.emplace_back([this] { Work(); });
  }
}

void WorkerPool::Enqueue(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return jobs_.size() < queue_limit_ || stopping_; });
  jobs_.push_back(std::move(job));  // even while stopping: the job closes its connection
  job_ready_.notify_one();
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_ready_.notify_all();
  room_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      job_ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      if (jobs_.empty()) return;  // stopping, and nothing left to close
      job = std::move(jobs_.front());
      jobs_.pop_front();
      room_.notify_one();
    }
    try {
      job();
    } catch (...) {
      // A connection's failure ends that connection only, never a worker thread.
    }
  }
}

}  // namespace velk::web
