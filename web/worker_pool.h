// The worker threads of the HTTP listener: a fixed number of threads taking accepted
// connections from a bounded queue. Once the queue is full, Enqueue waits (the acceptor stops
// accepting and the kernel's backlog holds or refuses new connections), so that a flood of
// connections costs neither threads nor memory without bound. Shutdown runs the jobs already
// queued (each closes its connection at once when stopping) and joins the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velk::web {

class WorkerPool {
 public:
  WorkerPool(std::size_t threads, std::size_t queue_limit);
  ~WorkerPool() { Shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Enqueue(std::function<void()> job);
  void Shutdown();

 private:
  void Work();

  const std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velk::web
