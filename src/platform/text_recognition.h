#pragma once

// Text recognition of pictures on this machine: Tesseract with its Simplified Chinese data, and
// English when that is installed too. An engine is not safe to share between threads, so each
// task makes its own from the TextRecognition service (tests/fakes holds a scripted one).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace parcelory::platform {

// One recognised line: its text, trimmed and never empty, and the top-left corner of its box in
// pixels, counted from the top left of the picture.
struct RecognisedLine {
  std::string text;
  int left = 0;
  int top = 0;
};

class TextRecognitionError : public std::runtime_error {
 public:
  enum class Kind {
    EngineUnavailable,   // the engine cannot start on its language data
    ChineseUnsupported,  // the Simplified Chinese data is not installed
    ImageUnreadable,     // the bytes are no picture the engine can decode
  };
  TextRecognitionError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One engine, for one task at a time.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The lines of an encoded picture (PNG, JPEG, WEBP) in the engine's order. Throws
  // TextRecognitionError.
  virtual std::vector<RecognisedLine> recognise(std::span<const std::uint8_t> image) = 0;
};

class TextRecognition {
 public:
  virtual ~TextRecognition() = default;
  // A new engine; throws TextRecognitionError when none can start.
  virtual std::unique_ptr<TextRecognizer> make_recognizer() const = 0;
};

// The installed language data: $TESSDATA_PREFIX when set, else the system's tessdata folder.
std::filesystem::path default_tessdata_dir();

// Tesseract engines reading the language data in `tessdata_dir`.
std::shared_ptr<TextRecognition> make_tesseract_recognition(std::filesystem::path tessdata_dir);

}  // namespace parcelory::platform
