#include "app/runtime.h"

#include <system_error>

namespace parcelory::app {

void GrowingThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // An idle thread that was already woken still counts as idle, so compare with every queued task.
  if (idle_ >= tasks_.size()) {
    queued_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Out of threads: the task waits for a running one to finish.
    if (threads_.empty()) {
      tasks_.pop_back();
      throw;
    }
  }
}

void GrowingThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void GrowingThreadPool::join() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  queued_.notify_all();
  // A running task may still post, and so start a thread, while the others are joined.
  while (!threads_.empty()) {
    std::thread thread = std::move(threads_.back());
    threads_.pop_back();
    lock.unlock();
    thread.join();
    lock.lock();
  }
}

Runtime::Runtime(std::size_t blocking_threads) : blocking_pool_(blocking_threads) {}

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> task) { tasks_.post(std::move(task)); }

void Runtime::join() {
  tasks_.join();
  blocking_pool_.join();
}

}  // namespace parcelory::app
