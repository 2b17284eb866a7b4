#pragma once

// Text recognition that answers as the test scripts it: each picture's lines, or a failure thrown
// from the script. Counts the engines made, one per task.

#include "platform/text_recognition.h"

#include <atomic>
#include <functional>

namespace parcelory::testing {

class ScriptedTextRecognition : public platform::TextRecognition {
 public:
  using Script = std::function<std::vector<platform::RecognisedLine>(std::span<const std::uint8_t>)>;

  explicit ScriptedTextRecognition(Script script = [](std::span<const std::uint8_t>) {
    return std::vector<platform::RecognisedLine>{};
  })
      : script_(std::move(script)) {}

  std::unique_ptr<platform::TextRecognizer> make_recognizer() const override {
    ++engines_made_;
    return std::make_unique<Engine>(script_);
  }

  int engines_made() const { return engines_made_; }

 private:
  class Engine : public platform::TextRecognizer {
   public:
    explicit Engine(Script script) : script_(std::move(script)) {}
    std::vector<platform::RecognisedLine> recognise(std::span<const std::uint8_t> image) override {
      return script_(image);
    }

   private:
    Script script_;
  };

  Script script_;
  mutable std::atomic<int> engines_made_{0};
};

}  // namespace parcelory::testing
