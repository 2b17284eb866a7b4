#pragma once

// Screenshot text recognition: the checks on a picture the page sends, and its recognised lines
// made into one text, top to bottom and left to right.

#include "platform/text_recognition.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::capture::ocr {

inline constexpr std::size_t kMaxImageBytes = 15'728'640;
// The most pixels a picture may declare: the page sends at most 4,000 pixels a side (16 million).
inline constexpr std::uint64_t kMaxImagePixels = 50'000'000;

inline constexpr std::string_view kImageUnreadable = "图片读取失败，请重新截图后再试。";
inline constexpr std::string_view kImageTooLarge = "图片过大，请重新截图或裁剪后再识别。";
inline constexpr std::string_view kUnsupportedType = "当前图片格式暂不支持，请使用 PNG/JPG。";
inline constexpr std::string_view kNoText = "没有在截图中识别到文字，请尝试重新截图。";
inline constexpr std::string_view kChineseUnsupported = "当前系统 OCR 语言不支持中文简体。";
inline constexpr std::string_view kProcessingFailed = "截图 OCR 处理失败，请重新截图后再试。";
inline constexpr std::string_view kServiceUnavailable = "OCR 服务暂不可用，请稍后重试。";

// Throws CommandError when the picture is empty, larger than kMaxImageBytes, or of a type other
// than PNG, JPEG ("image/jpeg" or "image/jpg") or WEBP, compared in lower case; in that order.
void validate_image(std::span<const std::uint8_t> image, std::string_view mime_type);

// The lines' texts ordered by top, then left (equal ones keep the engine's order), one a line.
std::string join_lines(std::vector<platform::RecognisedLine> lines);

// The text of the picture, read by an engine of its own; throws CommandError with the message
// the user sees. A picture whose header gives no size, or more than kMaxImagePixels, never
// reaches the engine: it fails as one the engine could not read.
std::string recognise(const platform::TextRecognition& recognition, std::span<const std::uint8_t> image);

}  // namespace parcelory::capture::ocr
