#pragma once

// Moving work onto the GTK main thread. GTK and WebKit are called only there; worker threads
// post to it, in order.

#include <glib.h>

#include <functional>
#include <future>
#include <stdexcept>

namespace parcelory::shell {

// Marks the calling thread as the main thread; call once before the event loop starts.
void mark_main_thread();
bool on_main_thread();

// Runs `work` on the main thread later, after work posted before it.
void post_to_main(std::function<void()> work);

// Runs `start` on the main thread and waits until it completes the promise it is given. Must not
// be called on the main thread.
template <class T>
T wait_on_main(std::function<void(std::shared_ptr<std::promise<T>>)> start) {
  if (on_main_thread()) throw std::logic_error("wait_on_main called on the main thread");
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([start = std::move(start), promise] { start(promise); });
  return future.get();
}

}  // namespace parcelory::shell
