#pragma once

// A reply that records every answer it gets, so tests can check "answered exactly once" and wait
// for asynchronous answers without sleeping.

#include "app/command_handler.h"
#include "support/test_application.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parcelory::testing {

struct Answer {
  bool ok;
  nlohmann::json value;  // the result, or the error as a JSON string
};

class RecordingReply : public app::Reply {
 public:
  void resolve(const nlohmann::json& value) override { record({true, value}); }
  void reject(const std::string& error) override { record({false, error}); }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

  // Waits (up to a generous bound that only a broken build reaches) for the first answer.
  Answer wait() const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !answers_.empty(); }))
      return {false, "no answer"};
    return answers_.front();
  }

 private:
  void record(Answer answer) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// One call through the handler; returns the reply that records the answer.
struct CallResult {
  bool handled;
  std::shared_ptr<RecordingReply> reply;
};
CallResult call(app::CommandHandler& handler, std::string name, nlohmann::json args,
                std::string window_label = "main");

}  // namespace parcelory::testing
