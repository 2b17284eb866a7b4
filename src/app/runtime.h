#pragma once

// The command runtime: tasks on which command bodies run, and a separate blocking pool for
// database, file and recognition work. A command task holds its thread while it waits (for a
// blocking step, the network or a dialog), so task threads are added whenever every one is busy:
// any number of commands run at once and a slow one never holds back the next.

#include "common/command_error.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace parcelory::app {

// Runs each posted task on an idle thread, starting a new thread when none is idle. Threads are
// kept for later tasks until join().
class GrowingThreadPool {
 public:
  GrowingThreadPool() = default;
  ~GrowingThreadPool() { join(); }
  GrowingThreadPool(const GrowingThreadPool&) = delete;
  GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

  void post(std::function<void()> task);
  // Runs every task posted so far, and those they post, then ends the threads.
  void join();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Runtime {
 public:
  explicit Runtime(std::size_t blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a task; returns at once.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool and waits for it. A CommandError passes through unchanged;
  // any other failure becomes "<label>任务异常".
  template <class F>
  auto blocking(std::string_view label, F&& work) -> std::invoke_result_t<F> {
    return blocking_failing_as(std::string(label) + "任务异常", std::forward<F>(work));
  }

  // As blocking, but any other failure becomes exactly `failure_text`: for tasks whose failure
  // the user reads as a sentence of its own.
  template <class F>
  auto blocking_failing_as(std::string_view failure_text, F&& work) -> std::invoke_result_t<F> {
    return run_blocking(std::forward<F>(work), [&](const char*) { return std::string(failure_text); });
  }

  // As blocking, but any other failure is described in its own words, "后台任务失败：<what>": for
  // commands without a label of their own.
  template <class F>
  auto blocking_describing_failure(F&& work) -> std::invoke_result_t<F> {
    return run_blocking(std::forward<F>(work), [](const char* what) {
      return what ? std::string("后台任务失败：") + what : std::string("后台任务失败");
    });
  }

  // Waits until every spawned task has finished; no new task may be spawned afterwards.
  void join();

 private:
  // Runs `work` on the blocking pool; a failure other than a CommandError becomes the CommandError
  // `describe(what)`, where `what` is the exception's text or nullptr for a non-standard one.
  template <class F, class Describe>
  auto run_blocking(F&& work, Describe describe) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    std::packaged_task<Result()> task(std::forward<F>(work));
    auto future = task.get_future();
    boost::asio::post(blocking_pool_, [&task] { task(); });
    try {
      return future.get();
    } catch (const CommandError&) {
      throw;
    } catch (const std::exception& e) {
      throw CommandError(describe(e.what()));
    } catch (...) {
      throw CommandError(describe(nullptr));
    }
  }

  GrowingThreadPool tasks_;
  boost::asio::thread_pool blocking_pool_;
};

}  // namespace parcelory::app
