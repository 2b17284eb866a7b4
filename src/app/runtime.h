#pragma once

// The command runtime: an asynchronous pool on which command tasks run, and a separate blocking
// pool for database, file and recognition work. A task that waits for a blocking step occupies
// one asynchronous worker; the pools are separate so blocking work can never starve itself.

#include "common/command_error.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <type_traits>

namespace parcelory::app {

class Runtime {
 public:
  Runtime(std::size_t async_threads = 4, std::size_t blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a task; returns at once.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool and waits for it. A CommandError passes through unchanged;
  // any other failure becomes "<label>任务异常".
  template <class F>
  auto blocking(std::string_view label, F&& work) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    std::packaged_task<Result()> task(std::forward<F>(work));
    auto future = task.get_future();
    boost::asio::post(blocking_pool_, [&task] { task(); });
    try {
      return future.get();
    } catch (const CommandError&) {
      throw;
    } catch (...) {
      throw CommandError(std::string(label) + "任务异常");
    }
  }

  // Waits until every spawned task has finished; no new task may be spawned afterwards.
  void join();

 private:
  boost::asio::thread_pool async_pool_;
  boost::asio::thread_pool blocking_pool_;
};

}  // namespace parcelory::app
